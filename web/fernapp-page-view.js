// The screen's view in the window: the font fitted to the window and
// enlarged by the browser's zoom; where 80 columns would be too small to read
// (a phone held upright, a zoomed window), a magnified view that follows the
// cursor, with the row's label above it and a switch back to the whole
// screen; with a soft keyboard open, the row being typed and the key row
// kept in the part of the window left to see, the font as it was.

const smallestFont = 4;
const largestFont = 40;
// Below this many CSS pixels 80 columns are too small to read on a phone.
export const legibleFont = 9;
// The magnified view's font on a window too narrow for legible 80 columns.
const magnifiedFont = 13;
// A window whose visible height falls under this share of its height
// without a keyboard, at the same width, has a soft keyboard open.
const keyboardShare = 0.8;

// The device pixel ratio at 100 % zoom: the lowest this tab has seen (a
// reload keeps it, so that a zoomed page reloaded stays zoomed).
function baseRatio() {
  const now = window.devicePixelRatio || 1;
  let base = now;
  try {
    const kept = Number(sessionStorage.getItem("fernapp-base-ratio"));
    if (kept > 0 && kept < base) base = kept;
    sessionStorage.setItem("fernapp-base-ratio", String(base));
  } catch (e) {
    // a browser that keeps nothing: this load's ratio is the base
  }
  return base;
}

// `parts`: the frame round the terminal, the status line (the end's lines
// are kept room for below the screen), the key row, the label line above a
// magnified view, the whole-screen switch, `labelOf()`, the words of the
// question at the cursor, `touchScreen`, and `whole`, whether the visitor
// asked for the whole screen. Gives { fitSoon, follow, setWhole, state }.
export function screenView(term, parts) {
  const { frame, statusLine, keyRow, label, wholeSwitch, labelOf, touchScreen } = parts;
  let whole = Boolean(parts.whole);
  // The window as it is without a soft keyboard.
  let calm = null;
  const state = { font: 0, fitted: 0, zoom: 1, magnifiable: false, magnified: false, keyboard: false, following: false };

  const visibleHeight = () => (window.visualViewport ? window.visualViewport.height * window.visualViewport.scale : window.innerHeight);
  const shown = (element) => element && !element.hidden && getComputedStyle(element).display !== "none";
  const heightOf = (element) => (shown(element) ? element.getBoundingClientRect().height : 0);

  function frameEdges() {
    const style = getComputedStyle(frame);
    const across = (a, b) => parseFloat(style[a]) + parseFloat(style[b]);
    return {
      width: across("paddingLeft", "paddingRight") + across("borderLeftWidth", "borderRightWidth"),
      height: across("paddingTop", "paddingBottom") + across("borderTopWidth", "borderBottomWidth"),
    };
  }

  // The room for the whole screen: the width of the page, the height below
  // what stands above the screen, with room under it for the lines of the
  // end (the status, the outcome, the link); on a very low window, most of
  // the window.
  function availableBox() {
    const edges = frameEdges();
    const main = document.querySelector("main");
    const mainStyle = getComputedStyle(main);
    const width = main.clientWidth - parseFloat(mainStyle.paddingLeft) - parseFloat(mainStyle.paddingRight) - edges.width;
    const top = frame.getBoundingClientRect().top + window.scrollY;
    const below = statusLine.getBoundingClientRect().height * 4.5;
    const height = Math.max(window.innerHeight - top - below, window.innerHeight * 0.75) - edges.height;
    return { width: Math.floor(width), height: Math.floor(height), top };
  }

  function screenBox() {
    const screen = term.element && term.element.querySelector(".xterm-screen");
    return screen ? screen.getBoundingClientRect() : { width: 0, height: 0 };
  }

  function setFont(size) {
    if (term.options.fontSize !== size) term.options.fontSize = size;
  }

  // The font size that makes 80x25 fill `room`, never wider, never taller.
  function fittedFont(room) {
    let size = term.options.fontSize;
    for (let step = 0; step < 4; step++) {
      const box = screenBox();
      if (!box.width || !box.height) return size;
      const scale = Math.min(room.width / box.width, room.height / box.height);
      const next = Math.min(largestFont, Math.max(smallestFont, Math.floor(size * scale * 4) / 4));
      if (next === size) break;
      size = next;
      setFont(size);
    }
    for (;;) {
      const box = screenBox();
      if ((box.width <= room.width && box.height <= room.height) || size <= smallestFont) break;
      size -= 0.25;
      setFont(size);
    }
    return size;
  }

  function typing() {
    return document.activeElement === term.textarea;
  }

  // The window without a keyboard: the tallest it has been at this width.
  function noteCalm() {
    const now = { width: window.innerWidth, height: visibleHeight() };
    if (!calm || calm.width !== now.width || now.height > calm.height) calm = now;
  }

  function keyboardOpen() {
    if (!touchScreen || !calm || !typing()) return false;
    return window.innerWidth === calm.width && visibleHeight() < calm.height * keyboardShare;
  }

  // The frame as a window onto the screen (`box` in CSS pixels), or as
  // large as the screen (none).
  function clip(box) {
    frame.classList.toggle("following", Boolean(box));
    frame.style.width = box ? `${Math.max(0, Math.floor(box.width))}px` : "";
    frame.style.height = box ? `${Math.max(0, Math.floor(box.height))}px` : "";
  }

  function fit() {
    state.keyboard = keyboardOpen();
    if (state.keyboard) {
      // The font stays as it was; the frame shows what the keyboard leaves.
      layOut();
      return;
    }
    noteCalm();
    clip(null);
    label.hidden = true;
    const room = availableBox();
    if (room.width <= 0 || room.height <= 0) return;
    const fitted = fittedFont(room);
    const zoom = Math.max(1, (window.devicePixelRatio || 1) / base);
    const small = fitted < legibleFont;
    state.fitted = fitted;
    state.zoom = zoom;
    state.magnifiable = small || zoom > 1.05;
    state.magnified = state.magnifiable && !whole;
    wholeSwitch.hidden = !state.magnifiable;
    const font = state.magnified ? Math.min(largestFont * zoom, Math.max(fitted * zoom, small ? magnifiedFont : 0)) : fitted;
    state.font = font;
    setFont(font);
    layOut();
  }

  // The frame's size for the view in force, then the cursor followed.
  function layOut() {
    const words = labelOf();
    label.textContent = words ? `Typing: ${words}` : "";
    const screen = screenBox();
    const edges = frameEdges();
    const keys = heightOf(keyRow);
    // A keyboard laid over the page covers its end: room below it lets the
    // page scroll the typing row and the key row above the keyboard.
    document.body.style.paddingBottom = state.keyboard ? `${Math.max(0, Math.ceil(window.innerHeight - visibleHeight()))}px` : "";
    if (state.keyboard) {
      // What the keyboard leaves: the label, the frame and the key row.
      label.hidden = false;
      const room = visibleHeight() - keys - heightOf(label) - edges.height - 24;
      const width = Math.min(screen.width, availableBox().width);
      clip({ width, height: Math.min(screen.height, room) });
    } else if (state.magnified) {
      label.hidden = false;
      const room = availableBox();
      let height = window.innerHeight - room.top - keys - edges.height - 12;
      // On a low window the page scrolls the heading away.
      if (height < window.innerHeight * 0.5) height = window.innerHeight - heightOf(label) - keys - edges.height - 16;
      clip({ width: Math.min(screen.width, room.width), height: Math.min(screen.height, height) });
    } else {
      label.hidden = true;
      clip(null);
    }
    follow();
  }

  // The cursor's row kept in view with its label: the view starts at the
  // row's first column while the cursor is within it, else moves right with
  // the cursor; the row stays away from the view's edges.
  function follow() {
    noteCalm();
    state.following = frame.classList.contains("following");
    if (!state.following) return;
    const screen = screenBox();
    const cell = { width: screen.width / term.cols, height: screen.height / term.rows };
    const buffer = term.buffer.active;
    const x = buffer.cursorX;
    const y = buffer.cursorY;
    const viewWidth = frame.clientWidth;
    const viewHeight = frame.clientHeight;
    const right = (x + 4) * cell.width;
    frame.scrollLeft = right <= viewWidth ? 0 : Math.ceil(right - viewWidth);
    const top = y * cell.height;
    const bottom = top + cell.height;
    if (top - cell.height < frame.scrollTop || bottom + cell.height > frame.scrollTop + viewHeight)
      frame.scrollTop = Math.max(0, Math.round(top + cell.height / 2 - viewHeight / 2));
    const words = labelOf();
    label.textContent = words ? `Typing: ${words}` : "";
    // The label, the frame and the key row within the part of the window
    // that can be seen.
    const first = label.hidden ? frame : label;
    const last = shown(keyRow) ? keyRow : frame;
    const visibleTop = window.visualViewport ? window.visualViewport.offsetTop : 0;
    const from = first.getBoundingClientRect().top - visibleTop;
    const to = last.getBoundingClientRect().bottom - visibleTop;
    const seen = visibleHeight();
    if (from < 0 || to > seen) window.scrollBy(0, from < 0 || to - from > seen ? from - 2 : to - seen + 2);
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
  let followPending = false;
  function followSoon() {
    if (followPending) return;
    followPending = true;
    requestAnimationFrame(() => {
      followPending = false;
      follow();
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

  const base = baseRatio();
  // The layout viewport's resizes, and the visual viewport's (a soft
  // keyboard); a pinch zoom changes the font in no way.
  window.addEventListener("resize", fitSoon);
  window.addEventListener("orientationchange", fitSoon);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", fitSoon);
  term.onCursorMove(followSoon);
  term.onWriteParsed(followSoon);
  fit();
  watchZoom();

  return {
    fitSoon,
    follow: followSoon,
    setWhole(on) {
      whole = on;
      fitSoon();
    },
    state,
  };
}
