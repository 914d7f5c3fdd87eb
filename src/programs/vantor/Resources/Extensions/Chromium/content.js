// Reads what plays in this tab (the playing media element and the page's media-session
// metadata) and hands it to the service worker: on every change, and every 10 s while playing
// so the app keeps the tab. Reads nothing else and sends nothing over the network.
(() => {
  "use strict";
  const HEARTBEAT_MS = 10000;
  let heartbeat = null;
  let last = "";
  let lastMedia = null;  // the element reported last, so a paused one at 0 s still takes commands

  function mediaElements() {
    return Array.from(document.querySelectorAll("video, audio"));
  }

  // The element that plays, else the one reported last while it is still in the page, else the
  // one furthest in.
  function currentMedia() {
    const all = mediaElements();
    const playing = all.find((m) => !m.paused && !m.ended);
    if (playing) return playing;
    if (lastMedia && all.includes(lastMedia)) return lastMedia;
    let best = null;
    for (const m of all) if (m.currentTime > 0 && (!best || m.currentTime > best.currentTime)) best = m;
    return best;
  }

  // The largest https artwork the page names; none otherwise.
  function artwork(metadata) {
    let best = null;
    let bestSide = -1;
    for (const a of (metadata && metadata.artwork) || []) {
      let url;
      try {
        url = new URL(a.src, document.baseURI);
      } catch (e) {
        continue;
      }
      if (url.protocol !== "https:") continue;
      const side = Math.max(0, ...String(a.sizes || "").split(/\s+/).map((s) => parseInt(s, 10) || 0));
      if (side > bestSide) {
        best = url.href;
        bestSide = side;
      }
    }
    return best;
  }

  function finite(n) {
    return typeof n === "number" && isFinite(n) && n >= 0 ? n : null;
  }

  function readState() {
    const media = currentMedia();
    if (!media) return null;
    lastMedia = media;
    const metadata = navigator.mediaSession ? navigator.mediaSession.metadata : null;
    const title = (metadata && metadata.title) || document.title || "";
    if (!title.trim()) return null;
    return {
      url: location.href,
      title,
      artist: (metadata && metadata.artist) || "",
      album: (metadata && metadata.album) || "",
      artwork: artwork(metadata),
      duration: finite(media.duration),
      position: finite(media.currentTime),
      playing: !media.paused && !media.ended,
      muted: !!media.muted,
    };
  }

  function send(message) {
    try {
      chrome.runtime.sendMessage(message, () => void chrome.runtime.lastError);
    } catch (e) {
      // The extension was reloaded: this copy of the script is orphaned.
      stopHeartbeat();
    }
  }

  function report(force) {
    const state = readState();
    if (!state) return;
    // The position always moves; compare the rest so a change is sent at once, once.
    const key = JSON.stringify({ ...state, position: null });
    if (!force && key === last) return;
    last = key;
    send({ kind: "state", state });
    state.playing ? startHeartbeat() : stopHeartbeat();
  }

  function startHeartbeat() {
    if (heartbeat === null) heartbeat = setInterval(() => report(true), HEARTBEAT_MS);
  }

  function stopHeartbeat() {
    if (heartbeat !== null) clearInterval(heartbeat);
    heartbeat = null;
  }

  // Media events do not bubble; they are caught on the way down.
  for (const type of ["play", "playing", "pause", "ended", "seeked", "loadedmetadata", "durationchange", "volumechange", "emptied"])
    document.addEventListener(type, () => report(type === "seeked"), true);

  // A new song often changes only the title.
  const titleWatch = new MutationObserver(() => report(false));
  if (document.head) titleWatch.observe(document.head, { subtree: true, childList: true, characterData: true });

  window.addEventListener("pagehide", () => {
    stopHeartbeat();
    send({ kind: "gone" });
  });

  chrome.runtime.onMessage.addListener((command, sender, reply) => {
    if (sender.id !== chrome.runtime.id) return;
    const media = currentMedia();
    if (command.action === "report") {
      last = "";
      report(true);
    } else if (media && command.action === "toggle") {
      media.paused ? media.play().catch(() => {}) : media.pause();
    } else if (media && command.action === "seek" && isFinite(command.value)) {
      media.currentTime = Math.max(0, command.value);
    } else if (media && command.action === "skip" && isFinite(command.value)) {
      const end = isFinite(media.duration) ? media.duration : Infinity;
      media.currentTime = Math.min(end, Math.max(0, media.currentTime + command.value));
    }
    reply && reply(true);
  });

  report(true);
})();
