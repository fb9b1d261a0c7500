// A stand-in overlay page with the real one's handshake: the listener is
// registered first, then "overlay://ready" is sent. Each notice received is
// reported back as "smoke://shown".
const B = window.__TALVO__;
await B.listen("overlay://show", (e) => {
  document.getElementById("card").textContent = e.payload.title;
  B.emit("smoke://shown", e.payload);
});
await B.emit("overlay://ready");
