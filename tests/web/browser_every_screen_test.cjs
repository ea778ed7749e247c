// axe-core on every screen of the form and every end page, the key row
// shown, in a real browser (Debian's chromium through playwright-core,
// fernapp-web on a loopback port): on a desktop window and on a phone in the
// magnified view with "Screen reader mode" on, no fault of WCAG's levels A
// and AA on any of the eight screens, the completed end, the stopped form
// and its end.
"use strict";

const { test } = require("node:test");
const h = require("./harness.cjs");
const { assert } = h;

const chromium = h.useBrowser();

// The page's switches as a visitor left them.
const switchesOn = (names) => (list) => {
  for (const name of list) localStorage.setItem(`fernapp-${name}`, "on");
};

const setups = [
  {
    name: "a desktop window with the key row",
    options: { viewport: { width: 1280, height: 800 } },
    switches: ["key-row"],
  },
  {
    name: "a phone in the magnified view, screen reader mode on",
    options: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    switches: ["screen-reader"],
  },
];

// The screens in the order of the sample answers: the answer after which
// each comes.
const screensAfter = new Map([
  [0, "Identification"], [7, "Review"], [8, "Node status"], [10, "Mailer"], [11, "Protocols"],
  [16, "Board details"], [20, "Personal details"],
]);

for (const setup of setups) {
  test(`no axe-core fault on any screen or end page: ${setup.name}`, async (t) => {
    if (!chromium.browser) return t.skip("chromium is not installed");
    await h.withServer({}, async ({ server }) => {
      const context = await chromium.browser.newContext({ bypassCSP: true, ...setup.options });
      await context.addInitScript(switchesOn(), setup.switches);
      const page = await context.newPage();
      const faults = {};
      const check = async (name) => {
        assert.ok(await page.locator("#key-row").isVisible(), `${name}: the key row is not shown`);
        const found = await h.accessibilityFaults(page);
        if (found.length) faults[name] = found;
      };
      try {
        await page.goto(server.url);
        assert.ok(await h.firstScreen(page));
        for (const [i, text] of h.sampleAnswers.entries()) {
          const screen = screensAfter.get(i);
          if (screen) {
            assert.ok(await h.waitFor(async () => (await page.title()).startsWith(screen)), `${screen}: ${await page.title()}`);
            await h.sleep(200);
            await check(screen);
          }
          await h.answer(page, text);
        }
        assert.ok(await h.waitFor(async () => (await h.sessionState(page)) === "ended", { timeout: 30000 }));
        await check("the completed end");

        // Another session stopped by Ctrl+C, and its end.
        await page.getByRole("button", { name: "Start again" }).click();
        assert.ok(await h.firstScreen(page));
        await page.keyboard.press("Control+c");
        assert.ok(await h.waitFor(async () => (await page.title()).startsWith("Form stopped")));
        await h.sleep(200);
        await check("the stopped form");
        assert.ok(await h.waitFor(async () => {
          await page.keyboard.press("Enter");
          return (await h.sessionState(page)) === "ended";
        }, { interval: 400 }));
        await check("the stopped form's end");
        assert.deepEqual(faults, {});
      } finally {
        await context.close();
      }
    });
  });
}
