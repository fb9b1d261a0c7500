// Run in the program's page by editor_road.py: decodes an ADTS AAC file of
// the clip folder with the web view's AudioDecoder and copies every decoded
// frame out, either to another sample type than the frame's own ("convert",
// what the editor's audio reader does) or in the frame's own format ("same").
// Answers what it read: the frames' format, channels, rate, the peak of each
// channel and its zero crossings (a tone's pitch).
async function probeAudio(path, mode) {
  document.createElement("video").canPlayType('video/mp4; codecs="avc1.42E01E"');
  const bridge = window.__TALVO__;
  const opened = await bridge.invoke("media_open", { path });
  const bytes = new Uint8Array(await bridge.invoke("media_read", { handle: opened.handle, offset: 0, length: opened.size }));
  await bridge.invoke("media_close", { handle: opened.handle });

  const packets = [];
  for (let i = 0; i + 7 <= bytes.length; ) {
    if (bytes[i] !== 0xff || (bytes[i + 1] & 0xf0) !== 0xf0) throw new Error("not ADTS at " + i);
    const length = ((bytes[i + 3] & 3) << 11) | (bytes[i + 4] << 3) | (bytes[i + 5] >> 5);
    packets.push(bytes.subarray(i, i + length));
    i += length;
  }
  const rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];
  const rate = rates[(bytes[2] >> 2) & 15];
  const configured = ((bytes[2] & 1) << 2) | (bytes[3] >> 6);
  const channels = configured === 7 ? 8 : configured;

  const frames = [];
  let failure = null;
  const decoder = new AudioDecoder({ output: (f) => frames.push(f), error: (e) => (failure = String(e)) });
  decoder.configure({ codec: "mp4a.40.2", sampleRate: rate, numberOfChannels: channels });
  let at = 0;
  for (const p of packets) {
    decoder.decode(new EncodedAudioChunk({ type: "key", timestamp: at, data: p }));
    at += (1024 / rate) * 1e6;
  }
  await decoder.flush();
  if (failure) throw new Error(failure);

  const peaks = [];
  const crossings = [];
  const last = [];
  const first = { source: frames[0].format, channels: frames[0].numberOfChannels, rate: frames[0].sampleRate, frames: frames.length };
  for (const f of frames) {
    const n = f.numberOfFrames;
    const c = f.numberOfChannels;
    let values;
    if (mode === "same") {
      values = new Float32Array(f.allocationSize({ planeIndex: 0, format: f.format }) / 4);
      f.copyTo(values, { planeIndex: 0, format: f.format });
    } else {
      const asked = f.format === "f32" || f.format === "f32-planar" ? "s32" : "f32";
      values = asked === "s32" ? new Int32Array(n * c) : new Float32Array(n * c);
      f.copyTo(values, { planeIndex: 0, format: asked });
      if (asked === "s32") values = Float32Array.from(values, (v) => v / 2147483648);
    }
    for (let ch = 0; ch < c; ch++) {
      for (let i = 0; i < n; i++) {
        const v = values[i * c + ch];
        peaks[ch] = Math.max(peaks[ch] || 0, Math.abs(v));
        if (last[ch] !== undefined && last[ch] < 0 && v >= 0) crossings[ch] = (crossings[ch] || 0) + 1;
        last[ch] = v;
      }
    }
    f.close();
  }
  return { ...first, peaks, crossings };
}
