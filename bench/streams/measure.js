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

  if (what === "scroll") {
    // Down the table a quarter of a screen every frame (a fast flick of the
    // wheel), for at most 600 frames; a frame that took more than one budget
    // (16.7 ms) dropped the ones it covered.
    const area = document.getElementById("streams-scroll");
    area.scrollTop = 0;
    await nextPaint();
    let dropped = 0;
    let frames = 0;
    let last = performance.now();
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
    return { frames, dropped };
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
