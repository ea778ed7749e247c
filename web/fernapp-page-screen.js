// The terminal's screen in the page: blinking text that blinks.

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
