// Runs inside the Stream Selector page (Chromium through Playwright, WebKit
// through WebDriver): one function expression, given what to measure.
async (what) => {
  const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  // From the start of the page's load to the first frame that shows the table,
  // and to the file list's arrival.
  if (what === "load") {
    const markAt = async (name) => {
      for (;;) {
        const [mark] = performance.getEntriesByName(name);
        if (mark) return mark.startTime;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    const ms = await markAt("streams:table-painted");
    // a long list shows its first rows, then the whole table once the rest is in
    const completeMs = await markAt("streams:table-complete");
    const receivedMs = await markAt("streams:files-received");
    const askedMs = await markAt("streams:files-asked");
    const arrivedMs = await markAt("streams:files-arrived");
    const chips = document.querySelectorAll(".track-chip").length;
    return { ms, completeMs, receivedMs, askedMs, arrivedMs, chips, timeOrigin: performance.timeOrigin };
  }

  // The file list's way to the page (get_probe_rows), in the application: asked again through
  // the shell's message handler, the text's arrival, then its parse. A small
  // command's round trip is what any answer costs.
  if (what === "transport") {
    const handler = window.webkit?.messageHandlers?.tarnwick;
    if (!handler) return null;
    const ask = (cmd, args = {}) => handler.postMessage(JSON.stringify({ kind: "invoke", cmd, args }));
    const rounds = { small: [], text: [], parse: [] };
    let megabytes = 0;
    for (let round = 0; round < 3; round++) {
      let start = performance.now();
      await ask("get_probe_failures");
      rounds.small.push(performance.now() - start);
      start = performance.now();
      const text = await ask("get_probe_rows", { from: 0, count: 1e9 });
      rounds.text.push(performance.now() - start);
      start = performance.now();
      JSON.parse(text);
      rounds.parse.push(performance.now() - start);
      megabytes = text.length / 1048576;
    }
    return { smallMs: median(rounds.small), textMs: median(rounds.text), parseMs: median(rounds.parse), megabytes };
  }

  // Clicks, then waits for the frame that shows the change. `work` is the part
  // the page itself spends: the handler with the style and layout it causes.
  const work = [];
  const timedClick = async (element) => {
    await nextPaint();
    const start = performance.now();
    element.click();
    document.body.getBoundingClientRect();
    work.push(performance.now() - start);
    await nextPaint();
    return performance.now() - start;
  };

  if (what === "filter") {
    const chip = document.querySelector('.filter-chip[data-filter-type="video"]');
    const times = [];
    let flipped = 0;
    for (let round = 0; round < 5; round++) {
      times.push(await timedClick(chip));
      flipped = document.querySelectorAll(".track-chip.deselected").length;
      times.push(await timedClick(chip));
    }
    return { ms: median(times), workMs: median(work), flipped };
  }

  if (what === "chip") {
    const chip = document.querySelector('.track-chip[data-track-type="audio"]');
    const times = [];
    for (let round = 0; round < 20; round++) times.push(await timedClick(chip));
    return { ms: median(times), workMs: median(work) };
  }

  // Down the table a quarter of a screen every frame (a fast flick of the
  // wheel), for at most 600 frames; a frame that took more than one budget
  // (16.7 ms) dropped the ones it covered. Where a frame's time goes: the
  // scroll listeners' script (the rows built), then the style and layout it
  // leaves, forced at once; the rest of the frame is the engine's paint.
  const flick = async (area) => {
    area.scrollTop = 0;
    await nextPaint();
    let dropped = 0;
    let frames = 0;
    let scriptMs = 0;
    let layoutMs = 0;
    let scriptStart = 0;
    const started = () => (scriptStart = performance.now());
    const ended = () => {
      const now = performance.now();
      scriptMs += now - scriptStart;
      document.body.getBoundingClientRect();
      layoutMs += performance.now() - now;
    };
    // the capture on the window runs before the table's own listener, the one on the area after it
    window.addEventListener("scroll", started, true);
    area.addEventListener("scroll", ended);
    const begun = performance.now();
    let last = begun;
    while (frames < 600 && area.scrollTop + area.clientHeight < area.scrollHeight - 1) {
      const before = area.scrollTop;
      area.scrollTop += area.clientHeight / 4;
      if (area.scrollTop === before) break; // nothing left to scroll (or no room to)
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = performance.now();
      dropped += Math.max(0, Math.round((now - last) / 16.7) - 1);
      last = now;
      frames++;
    }
    window.removeEventListener("scroll", started, true);
    area.removeEventListener("scroll", ended);
    const perFrame = (ms) => ms / Math.max(1, frames);
    return { frames, dropped, frameMs: perFrame(last - begun), scriptMs: perFrame(scriptMs), layoutMs: perFrame(layoutMs) };
  };

  // A trial scrolls with a change of style in force, to see what a part of the paint costs.
  const TRIALS = {
    "flags-off": ".fi { background-image: none !important; box-shadow: none !important; }",
    "flag-edge-off": ".fi { box-shadow: none !important; }",
    "overlays-off": ".flag-wrap svg { display: none !important; }",
    "chip-radius-off": ".track-chip { border-radius: 0 !important; }",
  };
  if (what === "scroll") return flick(document.getElementById("streams-scroll"));
  if (what.startsWith("scroll:")) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(TRIALS[what.slice("scroll:".length)]);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    try {
      return await flick(document.getElementById("streams-scroll"));
    } finally {
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((other) => other !== sheet);
    }
  }

  // The floor: the same rows as static markup, every row the flick reaches in
  // the page at once and no script behind them, scrolled the same way: first
  // placed as the table places its rows (each at its own top, contained), then
  // the plainest way, in the normal flow without containment. The rows are
  // taken from the table itself, screen by screen; the copy then takes the
  // scroll area's place, so this is the last measurement of a page.
  if (what === "floor") {
    const area = document.getElementById("streams-scroll");
    const reach = 600 * (area.clientHeight / 4) + 2 * area.clientHeight;
    const rows = new Map();
    for (area.scrollTop = 0; ; area.scrollTop += area.clientHeight) {
      await nextPaint();
      await nextPaint();
      for (const row of area.querySelectorAll(".streams-row")) rows.set(row.dataset.fileIdx, { html: row.outerHTML, top: row.style.top });
      if (area.scrollTop >= reach || area.scrollTop + area.clientHeight >= area.scrollHeight - 1) break;
    }
    const copy = area.cloneNode(true);
    const body = copy.querySelector(".streams-body");
    body.style.height = area.querySelector(".streams-body").style.height;
    const template = document.createElement("template");
    // a style attribute in markup is refused by the page's policy: the tops are set from script
    template.innerHTML = [...rows.values()].map(({ html }) => html.replace(/ style="[^"]*"/, "")).join("");
    const built = [...template.content.children];
    [...rows.values()].forEach(({ top }, index) => (built[index].style.top = top));
    body.replaceChildren(...built);
    area.id = "";
    area.replaceWith(copy);
    await nextPaint();
    const placed = await flick(copy);
    for (const row of built) {
      row.style.position = "static";
      row.style.contain = "none";
    }
    body.style.height = "";
    await nextPaint();
    const flow = await flick(copy);
    return { placed, flow, rows: rows.size };
  }

  if (what === "dom") {
    const [received] = performance.getEntriesByName("streams:files-received");
    return {
      nodes: document.getElementsByTagName("*").length,
      rows: document.querySelectorAll(".streams-row").length,
      receivedMs: received?.startTime ?? NaN,
    };
  }
  throw new Error(`nothing to measure called ${what}`);
}
