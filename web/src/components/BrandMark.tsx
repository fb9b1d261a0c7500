const kBlade = "M16 8H48Q56 8 56 16V20H24V24L8 40V16Q8 8 16 8Z";

export function BrandMark({ size = 24, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" fill="currentColor" className={className}>
      <g className="blade blade--a">
        <path d={kBlade} />
      </g>
      <g className="blade blade--b">
        <path d={kBlade} transform="rotate(180 32 32)" />
      </g>
    </svg>
  );
}

export function SavedGlyph() {
  return <BrandMark size={36} className="saved-glyph" />;
}
