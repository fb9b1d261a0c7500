// Names come from games, the recorder, other apps' files and what users type:
// one holding a bidirectional control character (an override such as U+202E,
// an embedding, an isolate or a mark) would draw its own letters, and the text
// around it, in another order than they are stored ("clip<U+202E>gnp.exe"
// drawn as "clipexe.png"). Such characters are left out wherever a name is
// shown; the elements that hold names also isolate them from their
// surroundings in the style sheet.

const kBidiControls = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/** The text without any bidirectional control character. */
export function plainName(text: string): string {
  return text.replace(kBidiControls, "");
}

/** The same, keeping null (no name) as it is. */
export function plainNameOrNull(text: string | null): string | null {
  return text === null ? null : plainName(text);
}
