// The terminal's screen in the page: its font sized to fit the window, and
// blinking text that blinks.

// Blinking text: xterm.js keeps the attribute but draws it steadily, so each
// run of blinking cells gets a cover in its background that blinks. The
// covers follow every write; `clear` drops them all (for a terminal reset).
export function blinkCells(term, palette, background) {
  const covers = new Map();

  function cssColour(cell) {
    if (cell.isBgPalette()) return palette[cell.getBgColor()] || background;
    if (cell.isBgRGB()) return "#" + cell.getBgColor().toString(16).padStart(6, "0");
    return background;
  }

  function blinkingRuns() {
    const buffer = term.buffer.active;
    const cell = buffer.getNullCell();
    const runs = new Map();
    for (let y = 0; y < term.rows; y++) {
      const line = buffer.getLine(buffer.viewportY + y);
      if (!line) continue;
      for (let x = 0; x < term.cols; ) {
        line.getCell(x, cell);
        if (!cell.isBlink()) {
          x++;
          continue;
        }
        const bg = cssColour(cell);
        let end = x + 1;
        for (; end < term.cols; end++) {
          line.getCell(end, cell);
          if (!cell.isBlink() || cssColour(cell) !== bg) break;
        }
        runs.set(`${y}:${x}:${end - x}:${bg}`, { y, x, width: end - x, bg });
        x = end;
      }
    }
    return runs;
  }

  function updateBlinking() {
    const runs = blinkingRuns();
    for (const [key, cover] of covers) {
      if (runs.has(key)) continue;
      cover.marker.dispose();
      covers.delete(key);
    }
    const buffer = term.buffer.active;
    for (const [key, run] of runs) {
      if (covers.has(key)) continue;
      const marker = term.registerMarker(run.y - buffer.cursorY);
      const decoration = term.registerDecoration({ marker, x: run.x, width: run.width, layer: "top" });
      if (!decoration) {
        marker.dispose();
        continue;
      }
      decoration.onRender((element) => {
        element.classList.add("fernapp-blink");
        element.style.backgroundColor = run.bg;
      });
      covers.set(key, { marker, decoration });
    }
  }

  let blinkPending = false;
  term.onWriteParsed(() => {
    if (blinkPending) return;
    blinkPending = true;
    requestAnimationFrame(() => {
      blinkPending = false;
      updateBlinking();
    });
  });

  return {
    clear() {
      for (const cover of covers.values()) cover.marker.dispose();
      covers.clear();
    },
  };
}

// The font size that makes 80x25 fill the width available below what stands
// above `frame`, or the height where that is less; never wider, never taller.
// Fitted now and at every resize, turn and zoom; the function returned fits
// again soon (after the page's layout changed).
export function fitToWindow(term, frame, statusLine) {
  const smallestFont = 4;
  const largestFont = 40;

  function availableBox() {
    const style = getComputedStyle(frame);
    const across = (s, a, b) => parseFloat(s[a]) + parseFloat(s[b]);
    const frameWidth = across(style, "paddingLeft", "paddingRight") + across(style, "borderLeftWidth", "borderRightWidth");
    const frameHeight = across(style, "paddingTop", "paddingBottom") + across(style, "borderTopWidth", "borderBottomWidth");
    const main = document.querySelector("main");
    const mainStyle = getComputedStyle(main);
    const width = main.clientWidth - across(mainStyle, "paddingLeft", "paddingRight") - frameWidth;
    const top = frame.getBoundingClientRect().top + window.scrollY;
    // Below what stands above the screen, with room under it for the lines
    // of the end (the status, the outcome, the link); on a very low window,
    // most of the window.
    const below = statusLine.getBoundingClientRect().height * 4.5;
    const height = Math.max(window.innerHeight - top - below, window.innerHeight * 0.75) - frameHeight;
    return { width: Math.floor(width), height: Math.floor(height) };
  }

  function screenBox() {
    const screen = term.element && term.element.querySelector(".xterm-screen");
    return screen ? screen.getBoundingClientRect() : { width: 0, height: 0 };
  }

  function fit() {
    const room = availableBox();
    if (room.width <= 0 || room.height <= 0) return;
    let size = term.options.fontSize;
    for (let step = 0; step < 4; step++) {
      const box = screenBox();
      if (!box.width || !box.height) return;
      const scale = Math.min(room.width / box.width, room.height / box.height);
      const next = Math.min(largestFont, Math.max(smallestFont, Math.floor(size * scale * 4) / 4));
      if (next === size) break;
      size = next;
      term.options.fontSize = size;
    }
    for (;;) {
      const box = screenBox();
      if ((box.width <= room.width && box.height <= room.height) || size <= smallestFont) break;
      size -= 0.25;
      term.options.fontSize = size;
    }
  }

  let fitPending = false;
  function fitSoon() {
    if (fitPending) return;
    fitPending = true;
    requestAnimationFrame(() => {
      fitPending = false;
      fit();
    });
  }
  // Zoom changes the device pixel ratio: a query for the present one says when.
  function watchZoom() {
    const query = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    query.addEventListener("change", () => {
      fitSoon();
      watchZoom();
    }, { once: true });
  }
  // The layout viewport's resizes only: a pinch zoom changes the visual
  // viewport and leaves the font as it is.
  window.addEventListener("resize", fitSoon);
  window.addEventListener("orientationchange", fitSoon);

  fit();
  watchZoom();
  return fitSoon;
}
