// Stands in for the main page until the real pages are built.
requestAnimationFrame(() => window.__tarnwick.request({ kind: "emit", event: "window-ready", payload: null }));
