// The inspector: project settings with nothing selected, bulk actions for
// several items, and the sections of one item. Discrete choices commit at
// once; sliders and colours edit live inside one "insp" drag.
import { AudioLines, Bold, CaseUpper, ChevronLeft, ChevronRight, Copy, Diamond, Image as ImageIcon, Italic, RotateCcw, Snowflake, Trash2, Type, Video } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useT } from "../../i18n/useT";
import { formatDuration } from "../../lib/format";
import { coverFactor, fontStacks } from "../render/compositor";
import { placePosition } from "./layout";
import {
  applyTextPreset,
  clamp,
  colorLooks,
  isTimed,
  isVisual,
  kAspects,
  kBlends,
  kKeyframeTolerance,
  kTextPresetNames,
  kTransitionKinds,
  type Aspect,
  type ColorAdjust,
  type ColorLookName,
  type PosedItem,
  type ProjectData,
  type TextAnimKind,
  type TextItem,
  type TextStyle,
  type TrackItem,
  type TrackKind,
  type VisualItem,
} from "../model/project";
import {
  clearKeyframes,
  reframe,
  setKeyframeEase,
  setPose,
  setSpeed,
  setTransition,
  updateItem,
  updateProject,
} from "../model/operations";
import { aspectRatio, findMedia, itemEnd, itemLength, keyframeIndexAt, keyframeMarks, locateItem, poseAt } from "../model/timing";
import { previewBoxes } from "../preview/PreviewPanel";
import { applyMotion, deleteSelection, detachSelectionAudio, duplicateSelection, pause, seekTo, toggleKeyframeAtPlayhead, useEditorStore } from "../store/editorStore";

const pct = (v: number) => `${Math.round(v * 100)} %`;
const secs = (v: number) => `${v.toFixed(1)} s`;

function live(change: (p: ProjectData) => ProjectData): void {
  const s = useEditorStore.getState();
  if (!s.dragBase || s.dragOwner !== "insp") s.beginDrag("insp");
  useEditorStore.getState().dragTo(change);
}

function done(): void {
  useEditorStore.getState().endDrag("insp");
}

function commit(change: (p: ProjectData) => ProjectData): void {
  useEditorStore.getState().commit(change);
}

function patchItem<T extends TrackItem>(id: string, patch: (item: T) => Partial<T>) {
  return (p: ProjectData) => updateItem(p, id, (item) => ({ ...item, ...patch(item as T) }) as TrackItem);
}

export function RangeField({
  label,
  value,
  min,
  max,
  step,
  format,
  onLive,
  disabled,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  format: (v: number) => string;
  onLive: (v: number) => void;
  disabled?: boolean;
}) {
  const fill = max > min ? ((value - min) / (max - min)) * 100 : 0;
  return (
    <label className="insp-range" data-disabled={disabled ? "true" : undefined}>
      <span className="insp-range__head">
        {label}
        <output>{format(value)}</output>
      </span>
      <input
        type="range"
        className="slider"
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        aria-label={label}
        style={{ "--fill": `${fill}%` } as React.CSSProperties}
        onChange={(e) => onLive(Number(e.currentTarget.value))}
        onPointerUp={done}
        onKeyUp={done}
        onBlur={done}
      />
    </label>
  );
}

export function NumberField({
  label,
  value,
  step,
  min,
  max,
  suffix,
  onCommit,
}: {
  label: string;
  value: number;
  step: number;
  min: number;
  max: number;
  suffix?: string;
  onCommit: (v: number) => void;
}) {
  const [text, setText] = useState(String(value));
  const restoring = useRef(false);
  useEffect(() => setText(String(value)), [value]);
  const apply = (raw: string) => {
    const n = Number(raw.replace(",", ".").trim());
    if (raw.trim() === "" || !Number.isFinite(n)) {
      setText(String(value));
      return;
    }
    const v = clamp(n, min, max);
    setText(String(v));
    if (v !== value) onCommit(v);
  };
  return (
    <label className="insp-number">
      <span>{label}</span>
      <span className="insp-number__box">
        <input
          className="input"
          inputMode="decimal"
          value={text}
          aria-label={label}
          onChange={(e) => setText(e.target.value)}
          onBlur={(e) => {
            if (restoring.current) {
              restoring.current = false;
              setText(String(value));
              return;
            }
            apply(e.currentTarget.value);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
            else if (e.key === "Escape") {
              restoring.current = true;
              e.currentTarget.blur();
            } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
              e.preventDefault();
              const dir = e.key === "ArrowUp" ? 1 : -1;
              const v = Math.round(clamp(value + dir * step * (e.shiftKey ? 10 : 1), min, max) * 1000) / 1000;
              setText(String(v));
              onCommit(v);
            }
          }}
        />
        {suffix && <span className="insp-number__suffix">{suffix}</span>}
      </span>
    </label>
  );
}

export function ColorField({ label, value, onLive }: { label: string; value: string; onLive: (v: string) => void }) {
  // React's change handler fires on every input event of a picker drag; the
  // gesture ends with the element's own change event (or on leaving it),
  // once React has applied that event's value (a picker may send no input
  // event at all).
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = ref.current;
    if (!input) return;
    const end = () => setTimeout(done, 0);
    input.addEventListener("change", end);
    return () => input.removeEventListener("change", end);
  }, []);
  return (
    <label className="insp-color">
      <span>{label}</span>
      <input ref={ref} type="color" value={value} aria-label={label} onChange={(e) => onLive(e.currentTarget.value)} onBlur={done} />
      <span className="insp-color__hex">{value.toUpperCase()}</span>
    </label>
  );
}

const kStyleIcons = { bold: Bold, italic: Italic, uppercase: CaseUpper } as const;

function Chips<V extends string | number>({
  value,
  options,
  onPick,
  label,
  swatches = false,
}: {
  value: V | null;
  options: { value: V; label: string }[];
  onPick: (v: V) => void;
  label: string;
  /** Colour looks: each chip carries a small swatch. */
  swatches?: boolean;
}) {
  return (
    <div className="preset-row" role="group" aria-label={label}>
      {options.map((o) => (
        <button key={String(o.value)} type="button" className="preset-chip" aria-pressed={o.value === value} onClick={() => onPick(o.value)}>
          {swatches && <span className="preset-chip__swatch" aria-hidden="true" />}
          {o.label}
        </button>
      ))}
    </div>
  );
}

function Toggle({ label, on, onChange }: { label: string; on: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="insp-field-row">
      <span>{label}</span>
      <button type="button" className="switch" role="switch" aria-checked={on} aria-label={label} onClick={() => onChange(!on)} />
    </label>
  );
}

function Section({ title, children, action, sectionRef }: { title: string; children: ReactNode; action?: ReactNode; sectionRef?: React.Ref<HTMLElement> }) {
  return (
    <section className="insp-sec" ref={sectionRef}>
      <header className="insp-sec__head">
        <h3>{title}</h3>
        {action}
      </header>
      {children}
    </section>
  );
}

function ResetButton({ onClick }: { onClick: () => void }) {
  const t = useT();
  return (
    <button type="button" className="icon-btn" aria-label={t("editor.insp.reset")} title={t("editor.insp.reset")} onClick={onClick}>
      <RotateCcw />
    </button>
  );
}

export function Inspector() {
  const project = useEditorStore((s) => s.history.present);
  const selection = useEditorStore((s) => s.selection);
  const located = selection.length === 1 ? locateItem(project, selection[0]) : null;
  useEffect(() => () => useEditorStore.getState().endDrag("insp"), [located?.item.id]);
  let body: ReactNode;
  if (selection.length === 0) body = <ProjectSettings project={project} />;
  else if (selection.length > 1) body = <MultiSelection count={selection.length} />;
  else if (located)
    body = (
      <ItemInspector
        key={located.item.id}
        project={project}
        item={located.item}
        trackKind={located.track.kind}
        isLast={located.index === located.track.items.length - 1}
      />
    );
  else body = <ProjectSettings project={project} />;
  return <aside className="insp">{body}</aside>;
}

export function ProjectSettings({ project }: { project: ProjectData }) {
  const t = useT();
  const [w, h] = aspectRatio(project.aspect);
  return (
    <div className="insp__scroll">
      <Section title={t("editor.insp.project")}>
        <p className="insp__hint">{t("editor.insp.hint")}</p>
      </Section>
      <Section title={t("editor.insp.aspect")}>
        <div className="aspect-grid">
          {kAspects.map((a: Aspect) => {
            const [aw, ah] = aspectRatio(a);
            return (
              <button key={a} type="button" className="aspect-opt" role="radio" aria-checked={a === project.aspect} onClick={() => commit((p) => updateProject(p, { aspect: a }))}>
                <span className="aspect-opt__glyph" style={{ width: (18 * aw) / ah }} />
                {t(`editor.insp.aspect.${a}`)}
              </button>
            );
          })}
        </div>
      </Section>
      <Section title={t("editor.insp.reframe")}>
        <div className="insp__actions">
          <button type="button" className="btn insp__wide" onClick={() => commit((p) => reframe(p, "fit", () => 1))}>
            {t("editor.insp.fit")}
          </button>
          <button
            type="button"
            className="btn insp__wide"
            onClick={() =>
              commit((p) =>
                reframe(p, "fill", (item) => {
                  const m = "mediaId" in item ? findMedia(p, item.mediaId) : undefined;
                  return m && m.width > 0 && m.height > 0 ? coverFactor(m.width, m.height, w, h) : 1;
                }),
              )
            }
          >
            {t("editor.insp.fill")}
          </button>
        </div>
        <p className="insp__hint">{t("editor.insp.reframeHint")}</p>
      </Section>
      <Section title={t("editor.insp.background")}>
        <Chips
          label={t("editor.insp.background")}
          value={project.background.kind === "blur" || project.background.kind === "color" ? project.background.kind : "black"}
          options={(["blur", "black", "color"] as const).map((k) => ({ value: k, label: t(`editor.insp.bg.${k}`) }))}
          onPick={(kind) => commit((p) => updateProject(p, { background: { ...p.background, kind } }))}
        />
        {project.background.kind === "color" && (
          <ColorField
            label={t("editor.insp.bg.color")}
            value={project.background.color}
            onLive={(color) => live((p) => updateProject(p, { background: { ...p.background, color } }))}
          />
        )}
      </Section>
      <Section title={t("editor.insp.fps")}>
        <Chips
          label={t("editor.insp.fps")}
          value={project.fps}
          options={[
            { value: 30, label: "30 fps" },
            { value: 60, label: "60 fps" },
          ]}
          onPick={(fps) => commit((p) => updateProject(p, { fps: fps as 30 | 60 }))}
        />
      </Section>
    </div>
  );
}

export function MultiSelection({ count }: { count: number }) {
  const t = useT();
  return (
    <div className="insp__scroll">
      <Section title={t("editor.insp.multi", { count })}>
        <p className="insp__hint">{t("editor.insp.multiHint")}</p>
        <ItemActions />
      </Section>
    </div>
  );
}

function ItemActions() {
  const t = useT();
  return (
    <div className="insp__actions insp__actions--end">
      <button type="button" className="btn" onClick={duplicateSelection}>
        <Copy />
        {t("editor.duplicate")}
      </button>
      <span className="insp__actions-gap" />
      <button type="button" className="btn btn--danger" onClick={deleteSelection}>
        <Trash2 />
        {t("editor.delete")}
      </button>
    </div>
  );
}

export function ItemInspector({ project, item, trackKind, isLast }: { project: ProjectData; item: TrackItem; trackKind: TrackKind; isLast: boolean }) {
  const t = useT();
  const focus = useEditorStore((s) => s.focus);
  const transitionRef = useRef<HTMLElement>(null);
  const media = "mediaId" in item ? findMedia(project, item.mediaId) : undefined;
  useEffect(() => {
    if (focus === "transition") transitionRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [focus]);
  const freeze = item.type === "image" && item.frame !== null;
  const title =
    item.type === "text"
      ? t("editor.insp.text")
      : media?.name || t(item.type === "video" ? "editor.insp.clip" : item.type === "image" ? "editor.insp.image" : "editor.insp.audio");
  const lengthText = formatDuration(itemLength(item) * 1000);
  return (
    <div className="insp__scroll">
      <header className="insp__head">
        <span className="insp__icon">{item.type === "text" ? <Type /> : item.type === "audio" ? <AudioLines /> : freeze ? <Snowflake /> : item.type === "image" ? <ImageIcon /> : <Video />}</span>
        <span className="insp__title">
          <h2>{title}</h2>
          <span>{freeze ? `${t("editor.insp.freeze")} · ${lengthText}` : lengthText}</span>
        </span>
      </header>
      {item.type === "text" && <TextSections project={project} item={item} trackKind={trackKind} />}
      {isTimed(item) && <SpeedSection item={item} />}
      {(item.type === "audio" || (item.type === "video" && media?.hasAudio)) && isTimed(item) && <AudioSection item={item} />}
      {item.type === "image" && <DurationField item={item} />}
      {isVisual(item) && <PictureSections project={project} item={item} trackKind={trackKind} />}
      {isVisual(item) && trackKind === "main" && (
        <TransitionSection project={project} item={item} isLast={isLast} sectionRef={transitionRef} />
      )}
      <ItemActions />
    </div>
  );
}

function DurationField({ item }: { item: TrackItem }) {
  const t = useT();
  if (isTimed(item)) return null;
  return (
    <NumberField
      label={t("editor.insp.duration")}
      value={Math.round(item.duration * 100) / 100}
      step={0.1}
      min={0.1}
      max={3600}
      suffix="s"
      onCommit={(v) => commit(patchItem(item.id, () => ({ duration: v })))}
    />
  );
}

function SpeedSection({ item }: { item: Extract<TrackItem, { speed: number }> }) {
  const t = useT();
  return (
    <Section title={t("editor.insp.speed")}>
      <Chips
        label={t("editor.insp.speed")}
        value={item.speed}
        options={[0.25, 0.5, 1, 1.5, 2, 4].map((v) => ({ value: v, label: `${v}×` }))}
        onPick={(v) => commit((p) => setSpeed(p, item.id, v))}
      />
      <RangeField label={t("editor.insp.speed")} value={item.speed} min={0.25} max={4} step={0.05} format={(v) => `${v.toFixed(2)}×`} onLive={(v) => live((p) => setSpeed(p, item.id, v))} />
    </Section>
  );
}

function AudioSection({ item }: { item: Extract<TrackItem, { volume: number }> }) {
  const t = useT();
  const n = Math.min(10, itemLength(item) / 2);
  const top = Math.max(0.1, n);
  return (
    <Section title={t("editor.insp.audio")} action={<Toggle label={t("editor.insp.audio")} on={!item.muted} onChange={(on) => commit(patchItem(item.id, () => ({ muted: !on })))} />}>
      {item.type === "video" && !item.muted && (
        <button type="button" className="btn" onClick={detachSelectionAudio}>
          {t("editor.tl.detachAudio")}
        </button>
      )}
      <RangeField label={t("editor.insp.volume")} value={item.volume} min={0} max={2} step={0.01} format={pct} disabled={item.muted} onLive={(v) => live(patchItem(item.id, () => ({ volume: v })))} />
      {item.volume > 1 && <p className="insp__hint">{t("editor.insp.previewVolume")}</p>}
      <RangeField label={t("editor.insp.fadeIn")} value={Math.min(item.fadeIn, n)} min={0} max={top} step={0.1} format={secs} disabled={item.muted} onLive={(v) => live(patchItem(item.id, () => ({ fadeIn: v })))} />
      <RangeField label={t("editor.insp.fadeOut")} value={Math.min(item.fadeOut, n)} min={0} max={top} step={0.1} format={secs} disabled={item.muted} onLive={(v) => live(patchItem(item.id, () => ({ fadeOut: v })))} />
    </Section>
  );
}

function coverOf(project: ProjectData, item: TrackItem): number {
  const m = "mediaId" in item ? findMedia(project, item.mediaId) : undefined;
  const [w, h] = aspectRatio(project.aspect);
  return m && m.width > 0 && m.height > 0 ? coverFactor(m.width, m.height, w, h) : 1;
}

function PictureSections({ project, item, trackKind }: { project: ProjectData; item: VisualItem; trackKind: TrackKind }) {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const cropMode = useEditorStore((s) => s.cropMode);
  const pose = poseAt(item, time);
  const crop = item.crop;
  const c = item.color;
  const look = (Object.keys(colorLooks) as ColorLookName[]).find((k) => {
    const v = colorLooks[k];
    return v.brightness === c.brightness && v.contrast === c.contrast && v.saturation === c.saturation;
  });
  const setColor = (patch: Partial<ColorAdjust>) => live(patchItem<VisualItem>(item.id, (i) => ({ color: { ...i.color, ...patch } })));
  return (
    <>
      <Section title={t("editor.insp.transform")}>
        <RangeField label={t("editor.insp.opacity")} value={pose.opacity} min={0} max={1} step={0.01} format={pct} onLive={(v) => live((p) => setPose(p, item.id, time, { opacity: v }))} />
        <div className="insp__actions">
          <button type="button" className="btn" onClick={() => commit((p) => setPose(p, item.id, time, { x: 0.5, y: 0.5, rotation: 0, scale: 1 }))}>
            {t("editor.insp.fit")}
          </button>
          <button type="button" className="btn" onClick={() => commit((p) => setPose(p, item.id, time, { x: 0.5, y: 0.5, rotation: 0, scale: coverOf(p, item) }))}>
            {t("editor.insp.fill")}
          </button>
          <button type="button" className="preset-chip" aria-pressed={item.flipX} onClick={() => commit(patchItem<VisualItem>(item.id, (i) => ({ flipX: !i.flipX })))}>
            {t("editor.insp.flipX")}
          </button>
          <button type="button" className="preset-chip" aria-pressed={item.flipY} onClick={() => commit(patchItem<VisualItem>(item.id, (i) => ({ flipY: !i.flipY })))}>
            {t("editor.insp.flipY")}
          </button>
        </div>
        <TransformFields item={item} grid={trackKind === "overlay"} />
      </Section>
      <AnimationSection item={item} />
      <EffectsSection item={item} />
      <ShapeSection project={project} item={item} trackKind={trackKind} />
      <Section
        title={t("editor.insp.crop")}
        action={crop.left + crop.top + crop.right + crop.bottom > 0 ? <ResetButton onClick={() => commit(patchItem(item.id, () => ({ crop: { left: 0, top: 0, right: 0, bottom: 0 } })))} /> : undefined}
      >
        <Toggle label={t("editor.insp.cropOnPreview")} on={cropMode} onChange={(on) => useEditorStore.getState().setCropMode(on)} />
        <div className="insp-grid">
          {(["left", "top", "right", "bottom"] as const).map((side) => (
            <NumberField
              key={side}
              label={t(`editor.insp.crop${side[0].toUpperCase()}${side.slice(1)}`)}
              value={Math.round(crop[side] * 1000) / 10}
              step={0.5}
              min={0}
              max={95}
              suffix="%"
              onCommit={(v) => commit(patchItem<VisualItem>(item.id, (i) => ({ crop: { ...i.crop, [side]: v / 100 } })))}
            />
          ))}
        </div>
      </Section>
      <Section
        title={t("editor.insp.color")}
        action={c.brightness !== 1 || c.contrast !== 1 || c.saturation !== 1 ? <ResetButton onClick={() => commit(patchItem(item.id, () => ({ color: { ...colorLooks.natural } })))} /> : undefined}
      >
        <Chips
          label={t("editor.insp.color")}
          value={look ?? null}
          swatches
          options={(Object.keys(colorLooks) as ColorLookName[]).map((k) => ({ value: k, label: t(`editor.color.${k}`) }))}
          onPick={(k) => commit(patchItem(item.id, () => ({ color: { ...colorLooks[k] } })))}
        />
        <RangeField label={t("editor.insp.brightness")} value={c.brightness} min={0} max={2} step={0.01} format={pct} onLive={(v) => setColor({ brightness: v })} />
        <RangeField label={t("editor.insp.contrast")} value={c.contrast} min={0} max={2} step={0.01} format={pct} onLive={(v) => setColor({ contrast: v })} />
        <RangeField label={t("editor.insp.saturation")} value={c.saturation} min={0} max={2} step={0.01} format={pct} onLive={(v) => setColor({ saturation: v })} />
      </Section>
    </>
  );
}

function TransformFields({ item, grid, onReset }: { item: PosedItem; grid: boolean; onReset?: () => void }) {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const pose = poseAt(item, time);
  const rot = item.keyframes.length > 0 ? 3600 : 180;
  const put = (patch: Parameters<typeof setPose>[3]) => commit((p) => setPose(p, item.id, time, patch));
  return (
    <>
      {grid && (
        <div className="insp-place">
          <span>{t("editor.insp.place")}</span>
        <div className="place-grid" role="group" aria-label={t("editor.insp.place")}>
          {[0, 1, 2].flatMap((row) =>
            [0, 1, 2].map((col) => (
              <button
                key={`${row}${col}`}
                type="button"
                className="place-grid__cell"
                aria-label={t(`editor.insp.place.${row}${col}`)}
                onClick={() => {
                  const { boxes, width, height } = previewBoxes();
                  put(placePosition(boxes.get(item.id), { width, height }, col, row));
                }}
              />
            )),
          )}
        </div>
        </div>
      )}
      <div className="insp-grid">
        <NumberField label={t("editor.insp.scale")} value={Math.round(pose.scale * 100)} step={1} min={5} max={2000} suffix="%" onCommit={(v) => put({ scale: v / 100 })} />
        <NumberField label={t("editor.insp.rotation")} value={Math.round(pose.rotation * 10) / 10} step={1} min={-rot} max={rot} suffix="°" onCommit={(v) => put({ rotation: v })} />
        <NumberField label={t("editor.insp.posX")} value={Math.round(pose.x * 1000) / 10} step={0.5} min={-100} max={200} suffix="%" onCommit={(v) => put({ x: v / 100 })} />
        <NumberField label={t("editor.insp.posY")} value={Math.round(pose.y * 1000) / 10} step={0.5} min={-100} max={200} suffix="%" onCommit={(v) => put({ y: v / 100 })} />
      </div>
      {onReset && (
        <button type="button" className="btn" onClick={onReset}>
          <RotateCcw />
          {t("editor.insp.reset")}
        </button>
      )}
    </>
  );
}

function AnimationSection({ item }: { item: PosedItem }) {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const marks = keyframeMarks(item);
  const here = keyframeIndexAt(item, time);
  const prev = [...marks].reverse().find((m) => m.time < time - kKeyframeTolerance);
  const next = marks.find((m) => m.time > time + kKeyframeTolerance);
  const jump = (to: number) => {
    pause();
    seekTo(to);
  };
  const outside = item.keyframes.length > 0 && (time < item.start || time > itemEnd(item));
  return (
    <Section
      title={t("editor.insp.animation")}
      action={
        <span className="insp-keys">
          <button type="button" className="icon-btn" aria-label={t("editor.insp.keyPrev")} disabled={!prev} onClick={() => prev && jump(prev.time)}>
            <ChevronLeft />
          </button>
          <button
            type="button"
            className="insp-key"
            aria-pressed={here >= 0}
            aria-label={t(here >= 0 ? "editor.insp.keyRemove" : "editor.insp.keyAdd")}
            onClick={toggleKeyframeAtPlayhead}
          >
            <Diamond />
          </button>
          <button type="button" className="icon-btn" aria-label={t("editor.insp.keyNext")} disabled={!next} onClick={() => next && jump(next.time)}>
            <ChevronRight />
          </button>
        </span>
      }
    >
      <p className="insp__hint">
        {item.keyframes.length === 0 ? t("editor.insp.keyIntro") : `${t("editor.insp.keyCount", { count: item.keyframes.length })} · ${t("editor.insp.keyHint")}`}
      </p>
      {outside && <p className="insp__hint insp__hint--warn">{t("editor.insp.keyOutside")}</p>}
      <div className="preset-row">
        {(["zoomIn", "zoomOut", "punch"] as const).map((k) => (
          <button key={k} type="button" className="preset-chip" onClick={() => applyMotion(k)}>
            {t(`editor.motion.${k}`)}
          </button>
        ))}
      </div>
      {here >= 0 && (
        <div className="insp-sub">
          <span className="insp-sub__label">{t("editor.insp.ease")}</span>
          <Chips
            label={t("editor.insp.ease")}
            value={item.keyframes[here].ease}
            options={(["linear", "smooth"] as const).map((e) => ({ value: e, label: t(`editor.insp.ease.${e}`) }))}
            onPick={(ease) => commit((p) => setKeyframeEase(p, item.id, time, ease))}
          />
        </div>
      )}
      {item.keyframes.length > 0 && (
        <button type="button" className="btn" onClick={() => commit((p) => clearKeyframes(p, item.id, time))}>
          {t("editor.insp.keyClear")}
        </button>
      )}
    </Section>
  );
}

function EffectsSection({ item }: { item: VisualItem }) {
  const t = useT();
  const fx = item.effects;
  const any = fx.blur + fx.glow + fx.vignette + fx.shake > 0;
  return (
    <Section title={t("editor.insp.effects")} action={any ? <ResetButton onClick={() => commit(patchItem(item.id, () => ({ effects: { blur: 0, glow: 0, vignette: 0, shake: 0 } })))} /> : undefined}>
      {(["blur", "glow", "vignette", "shake"] as const).map((k) => (
        <RangeField key={k} label={t(`editor.fx.${k}`)} value={fx[k]} min={0} max={1} step={0.01} format={pct} onLive={(v) => live(patchItem<VisualItem>(item.id, (i) => ({ effects: { ...i.effects, [k]: v } })))} />
      ))}
    </Section>
  );
}

export const shapePresets = [
  { id: "square", radius: 0 },
  { id: "rounded", radius: 0.12 },
  { id: "circle", radius: 0.5 },
] as const;

function ShapeSection({ project, item, trackKind }: { project: ProjectData; item: VisualItem; trackKind: TrackKind }) {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const shape = item.shape;
  const dirty = shape.radius > 0 || shape.border > 0 || shape.shadow || item.blend !== "normal";
  const setShape = (patch: Partial<VisualItem["shape"]>) => patchItem<VisualItem>(item.id, (i) => ({ shape: { ...i.shape, ...patch } }));
  const facecam = () => {
    const s = project.aspect === "16:9" ? 0.3 : 0.42;
    const current = poseAt(item, time).scale;
    const { boxes, width, height } = previewBoxes();
    const pos = placePosition(boxes.get(item.id), { width, height }, 0, 2, s / Math.max(0.05, current));
    commit((p) => setPose(setShape({ radius: 0.14, border: 0.005, borderColor: "#ffffff", shadow: true })(p), item.id, time, { scale: s, ...pos }));
  };
  return (
    <Section
      title={t("editor.insp.shape")}
      action={dirty ? <ResetButton onClick={() => commit(patchItem<VisualItem>(item.id, () => ({ shape: { radius: 0, border: 0, borderColor: "#ffffff", shadow: false }, blend: "normal" as const })))} /> : undefined}
    >
      <div className="preset-row">
        {shapePresets.map((sp) => (
          <button key={sp.id} type="button" className="preset-chip" aria-pressed={Math.abs(shape.radius - sp.radius) <= 0.005} onClick={() => commit(setShape({ radius: sp.radius }))}>
            {t(`editor.shape.${sp.id}`)}
          </button>
        ))}
        {trackKind === "overlay" && (
          <button type="button" className="preset-chip" onClick={facecam}>
            {t("editor.shape.facecam")}
          </button>
        )}
      </div>
      <RangeField label={t("editor.insp.radius")} value={shape.radius} min={0} max={0.5} step={0.005} format={(v) => `${Math.round(v * 200)} %`} onLive={(v) => live(setShape({ radius: v }))} />
      <RangeField label={t("editor.insp.border")} value={shape.border} min={0} max={0.03} step={0.0005} format={(v) => `${(v * 100).toFixed(1)} %`} onLive={(v) => live(setShape({ border: v }))} />
      {shape.border > 0 && <ColorField label={t("editor.insp.borderColor")} value={shape.borderColor} onLive={(v) => live(setShape({ borderColor: v }))} />}
      <Toggle label={t("editor.insp.dropShadow")} on={shape.shadow} onChange={(on) => commit(setShape({ shadow: on }))} />
      {trackKind === "overlay" && (
        <label className="insp-field-row">
          <span>{t("editor.insp.blend")}</span>
          <select className="input" value={item.blend} onChange={(e) => commit(patchItem(item.id, () => ({ blend: e.target.value as VisualItem["blend"] })))}>
            {kBlends.map((b) => (
              <option key={b} value={b}>
                {t(`editor.blend.${b}`)}
              </option>
            ))}
          </select>
        </label>
      )}
    </Section>
  );
}

function TransitionSection({ project, item, isLast, sectionRef }: { project: ProjectData; item: VisualItem; isLast: boolean; sectionRef: React.Ref<HTMLElement> }) {
  const t = useT();
  const at = locateItem(project, item.id);
  const next = at ? at.track.items[at.index + 1] : undefined;
  const m = next ? Math.min(itemLength(item), itemLength(next)) / 2 : 0;
  if (isLast || m < 0.1) {
    return (
      <Section title={t("editor.insp.transition")} sectionRef={sectionRef}>
        <p className="insp__hint">{t("editor.insp.noTransition")}</p>
      </Section>
    );
  }
  const tr = item.transition;
  return (
    <Section title={t("editor.insp.transition")} sectionRef={sectionRef}>
      <Chips
        label={t("editor.insp.transition")}
        value={tr?.kind ?? "none"}
        options={[{ value: "none", label: t("editor.trans.none") }, ...kTransitionKinds.map((k) => ({ value: k as string, label: t(`editor.trans.${k}`) }))]}
        onPick={(k) =>
          commit((p) =>
            setTransition(p, item.id, k === "none" ? null : { kind: k as (typeof kTransitionKinds)[number], duration: tr?.duration ?? Math.min(0.5, m) }),
          )
        }
      />
      {tr && (
        <RangeField
          label={t("editor.insp.duration")}
          value={tr.duration}
          min={0.1}
          max={Math.max(0.1, Math.min(3, m))}
          step={0.05}
          format={(v) => `${v.toFixed(2)} s`}
          onLive={(v) => live((p) => setTransition(p, item.id, { kind: tr.kind, duration: v }))}
        />
      )}
    </Section>
  );
}

function TextSections({ project, item, trackKind }: { project: ProjectData; item: TextItem; trackKind: TrackKind }) {
  const t = useT();
  const time = useEditorStore((s) => s.time);
  const style = item.style;
  const a = Math.max(0.1, Math.min(2, itemLength(item) / 2));
  const setStyle = (patch: Partial<TextStyle>) => patchItem<TextItem>(item.id, (i) => ({ style: { ...i.style, ...patch } }));
  const pose = poseAt(item, time);
  void trackKind;
  const anim = (which: "animIn" | "animOut") => {
    const cur = item[which];
    return (
      <Section title={t(which === "animIn" ? "editor.insp.animIn" : "editor.insp.animOut")}>
        <Chips
          label={t(which === "animIn" ? "editor.insp.animIn" : "editor.insp.animOut")}
          value={cur.kind}
          options={(["none", "fade", "pop", "slide", "typewriter"] as TextAnimKind[]).map((k) => ({ value: k, label: t(`editor.anim.${k}`) }))}
          onPick={(kind) => {
            const duration = kind === "typewriter" ? Math.max(cur.duration, Math.min(1, itemLength(item) / 2)) : cur.duration > 0 ? cur.duration : 0.3;
            commit(patchItem<TextItem>(item.id, () => ({ [which]: { kind, duration } }) as Partial<TextItem>));
          }}
        />
        {cur.kind !== "none" && (
          <RangeField
            label={t("editor.insp.duration")}
            value={clamp(cur.duration, 0.1, a)}
            min={0.1}
            max={a}
            step={0.05}
            format={(v) => `${v.toFixed(2)} s`}
            onLive={(v) => live(patchItem<TextItem>(item.id, (i) => ({ [which]: { ...i[which], duration: v } }) as Partial<TextItem>))}
          />
        )}
      </Section>
    );
  };
  return (
    <>
      <Section title={t("editor.insp.content")}>
        <textarea
          className="insp-text"
          rows={3}
          maxLength={500}
          value={item.text}
          aria-label={t("editor.insp.content")}
          onChange={(e) => {
            const text = e.target.value.slice(0, 500);
            live(patchItem<TextItem>(item.id, () => ({ text })));
          }}
          onBlur={done}
        />
        <div className="preset-row">
          {kTextPresetNames.map((preset) => (
            <button key={preset} type="button" className="preset-chip" onClick={() => commit(patchItem<TextItem>(item.id, (i) => applyTextPreset(i, preset, project.aspect)))}>
              {t(`editor.text.${preset}`)}
            </button>
          ))}
        </div>
      </Section>
      <Section title={t("editor.insp.style")}>
        <label className="insp-field-row">
          <span>{t("editor.insp.font")}</span>
          <select className="input" value={style.font} onChange={(e) => commit(setStyle({ font: e.target.value }))}>
            {Object.keys(fontStacks).map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))}
          </select>
        </label>
        <RangeField label={t("editor.insp.size")} value={style.size} min={0.02} max={0.3} step={0.002} format={(v) => `${(v * 100).toFixed(1)} %`} onLive={(v) => live(setStyle({ size: v }))} />
        <ColorField label={t("editor.insp.textColor")} value={style.color} onLive={(v) => live(setStyle({ color: v }))} />
        <RangeField label={t("editor.insp.letterSpacing")} value={style.letterSpacing} min={-0.05} max={0.5} step={0.005} format={(v) => v.toFixed(3)} onLive={(v) => live(setStyle({ letterSpacing: v }))} />
        <div className="insp-toggles" role="group" aria-label={t("editor.insp.style")}>
          {(["bold", "italic", "uppercase"] as const).map((k) => {
            const Icon = kStyleIcons[k];
            return (
              <button
                key={k}
                type="button"
                className="insp-toggle"
                aria-pressed={style[k]}
                aria-label={t(`editor.insp.${k}`)}
                data-tip={t(`editor.insp.${k}`)}
                onClick={() => commit(setStyle({ [k]: !style[k] }))}
              >
                <Icon />
              </button>
            );
          })}
        </div>
        <Chips
          label={t("editor.insp.align")}
          value={style.align}
          options={(["left", "center", "right"] as const).map((k) => ({ value: k, label: t(`editor.insp.align.${k}`) }))}
          onPick={(align) => commit(setStyle({ align }))}
        />
      </Section>
      <Section title={t("editor.insp.stroke")} action={<Toggle label={t("editor.insp.stroke")} on={style.stroke} onChange={(on) => commit(setStyle({ stroke: on }))} />}>
        {style.stroke && (
          <>
            <ColorField label={t("editor.insp.stroke")} value={style.strokeColor} onLive={(v) => live(setStyle({ strokeColor: v }))} />
            <RangeField label={t("editor.insp.strokeWidth")} value={style.strokeWidth} min={0.02} max={0.3} step={0.01} format={(v) => v.toFixed(2)} onLive={(v) => live(setStyle({ strokeWidth: v }))} />
          </>
        )}
      </Section>
      <Section title={t("editor.insp.gradient")} action={<Toggle label={t("editor.insp.gradient")} on={style.gradient} onChange={(on) => commit(setStyle({ gradient: on }))} />}>
        {style.gradient && <ColorField label={t("editor.insp.color2")} value={style.color2} onLive={(v) => live(setStyle({ color2: v }))} />}
      </Section>
      <Section title={t("editor.insp.glow")} action={<Toggle label={t("editor.insp.glow")} on={style.glow} onChange={(on) => commit(setStyle({ glow: on }))} />}>
        {style.glow && <ColorField label={t("editor.insp.glowColor")} value={style.glowColor} onLive={(v) => live(setStyle({ glowColor: v }))} />}
      </Section>
      <Section title={t("editor.insp.shadow")} action={<Toggle label={t("editor.insp.shadow")} on={style.shadow} onChange={(on) => commit(setStyle({ shadow: on }))} />}>
        {style.shadow && <ColorField label={t("editor.insp.shadow")} value={style.shadowColor} onLive={(v) => live(setStyle({ shadowColor: v }))} />}
      </Section>
      <Section title={t("editor.insp.box")} action={<Toggle label={t("editor.insp.box")} on={style.box} onChange={(on) => commit(setStyle({ box: on }))} />}>
        {style.box && (
          <>
            <ColorField label={t("editor.insp.box")} value={style.boxColor} onLive={(v) => live(setStyle({ boxColor: v }))} />
            <RangeField label={t("editor.insp.boxOpacity")} value={style.boxOpacity} min={0.05} max={1} step={0.01} format={pct} onLive={(v) => live(setStyle({ boxOpacity: v }))} />
          </>
        )}
      </Section>
      <Section title={t("editor.insp.transform")}>
        <RangeField label={t("editor.insp.opacity")} value={pose.opacity} min={0} max={1} step={0.01} format={pct} onLive={(v) => live((p) => setPose(p, item.id, time, { opacity: v }))} />
        <TransformFields item={item} grid onReset={() => commit((p) => setPose(p, item.id, time, { x: 0.5, scale: 1, rotation: 0 }))} />
      </Section>
      <AnimationSection item={item} />
      {anim("animIn")}
      {anim("animOut")}
      <DurationField item={item} />
    </>
  );
}

