// Display formatting shared by every view: names, lengths, sizes and times.
import type { Clip } from "../api/types";
import { plainName, plainNameOrNull } from "./bidi";

type T = (key: string, vars?: Record<string, unknown>) => string;

export function gameDisplayName(clip: Pick<Clip, "gameId" | "gameName">, t: T): string | null {
  if (clip.gameId === "desktop") return t("status.desktop");
  return plainNameOrNull(clip.gameName);
}

export function clipDisplayName(clip: Clip, t: T): string {
  if (clip.title) return plainName(clip.title);
  const game = gameDisplayName(clip, t);
  if (clip.kind === "screenshot") return game ? t("library.screenshotOf", { game }) : t("library.screenshots");
  if (clip.trigger === "session") return game ? t("library.sessionOf", { game }) : t("library.sessionNoGame");
  const last = clip.markers.length > 0 ? clip.markers[clip.markers.length - 1] : undefined;
  const label = last ? plainName(last.label) : "";
  if (label) return game ? `${label} · ${game}` : label;
  return game ? t("library.untitled", { game }) : t("library.untitledNoGame");
}

export function encoderLabel(name: string): string {
  const codec = /hevc|h\.?265/i.test(name) ? "HEVC" : /av1/i.test(name) ? "AV1" : "H.264";
  if (/nvidia/i.test(name)) return `NVIDIA NVENC · ${codec}`;
  if (/intel|quick ?sync/i.test(name)) return `Intel Quick Sync · ${codec}`;
  if (/amd|amf|radeon/i.test(name)) return `AMD AMF · ${codec}`;
  return name.replace(/\s*MFT$/i, "");
}

export const clipLengths: readonly number[] = [30, 60, 180, 300];

export function formatSeconds(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return rest === 0 ? `${minutes} min` : `${minutes} min ${rest} s`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

function clockOf(totalSeconds: number): string {
  const hours = Math.floor(totalSeconds / 3600);
  const minutes = Math.floor((totalSeconds % 3600) / 60);
  const seconds = totalSeconds % 60;
  if (hours === 0) return `${minutes}:${pad2(seconds)}`;
  return `${hours}:${pad2(minutes)}:${pad2(seconds)}`;
}

export function formatDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000 + 0.5));
  return clockOf(Number.isFinite(total) ? total : 0);
}

export function formatDurationPrecise(ms: number): string {
  const safe = Number.isFinite(ms) && ms > 0 ? ms : 0;
  const whole = Math.floor(safe / 1000);
  const tenth = Math.floor((safe % 1000) / 100);
  return `${clockOf(whole)}.${tenth}`;
}

const kUnits = ["B", "KB", "MB", "GB", "TB"];

// Building a formatter costs far more than using one, and a library draws
// thousands of sizes and times: keep one per locale and options.
const formatters = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat | Intl.RelativeTimeFormat>();

function cached<F extends Intl.NumberFormat | Intl.DateTimeFormat | Intl.RelativeTimeFormat>(key: string, make: () => F): F {
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = make();
    formatters.set(key, formatter);
  }
  return formatter as F;
}

function numberFormat(locale: string, digits: number): Intl.NumberFormat {
  return cached(`n|${locale}|${digits}`, () => new Intl.NumberFormat(locale, { maximumFractionDigits: digits }));
}

export function dateFormat(locale: string, name: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  return cached(`d|${locale}|${name}`, () => new Intl.DateTimeFormat(locale, options));
}

export function formatBytes(bytes: number, locale: string): string {
  let value = Number.isFinite(bytes) ? bytes : 0;
  let unit = 0;
  while (value >= 1024 && unit < kUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  const text = numberFormat(locale, digits).format(value);
  return `${text} ${kUnits[unit]}`;
}

export function formatDate(time: number, locale: string): string {
  return dateFormat(locale, "date", { day: "numeric", month: "short", year: "numeric" }).format(time);
}

export function formatDateTime(time: number, locale: string): string {
  return dateFormat(locale, "dateTime", { dateStyle: "medium", timeStyle: "short" }).format(time);
}

export function formatRelativeTime(time: number, locale: string, now: number = Date.now()): string {
  const d = (time - now) / 1000;
  const abs = Math.abs(d);
  if (abs >= 604800) return formatDate(time, locale);
  const rtf = cached(`r|${locale}`, () => new Intl.RelativeTimeFormat(locale, { numeric: "auto" }));
  // Math.trunc cuts toward zero; "+ 0" turns -0 into 0 so "now" reads as now.
  if (abs < 60) return rtf.format(Math.trunc(d) + 0, "second");
  if (abs < 3600) return rtf.format(Math.trunc(d / 60) + 0, "minute");
  if (abs < 86400) return rtf.format(Math.trunc(d / 3600) + 0, "hour");
  return rtf.format(Math.trunc(d / 86400) + 0, "day");
}

export function dayKey(time: number): string {
  const date = new Date(time);
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

/** The local calendar day holding `time`: its first millisecond and the first of the next day. */
export function dayBounds(time: number): [number, number] {
  const date = new Date(time);
  const y = date.getFullYear();
  const m = date.getMonth();
  const d = date.getDate();
  return [new Date(y, m, d).getTime(), new Date(y, m, d + 1).getTime()];
}

export function dayLabel(time: number, locale: string, todayText: string, yesterdayText: string, now: number = Date.now()): string {
  const today = new Date(now);
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  if (time >= midnight) return todayText;
  // The start of the previous calendar day, not midnight minus 24 hours: the
  // day before a daylight-saving change lasts 23 or 25 hours.
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1).getTime();
  if (time >= yesterday) return yesterdayText;
  const date = new Date(time);
  if (date.getFullYear() !== today.getFullYear()) {
    return dateFormat(locale, "dayYear", { weekday: "long", day: "numeric", month: "long", year: "numeric" }).format(date);
  }
  return dateFormat(locale, "day", { weekday: "long", day: "numeric", month: "long" }).format(date);
}
