import { memo, useSyncExternalStore } from "react";
import { sitePlaceholder } from "../../lib/cards";
import { SiteIconStore } from "../../lib/siteIcons";
import type { SiteBrand } from "../../lib/siteBrands";

export function BrandMark({ brand, size = 14, className }: { brand: SiteBrand; size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="currentColor" aria-hidden className={className}>
      <path d={brand.path} />
    </svg>
  );
}

export function useSiteIcon(domain: string) {
  useSyncExternalStore(SiteIconStore.subscribe, SiteIconStore.snapshot);
  return domain ? SiteIconStore.get(domain) : undefined;
}

export const SitePlaceholder = memo(function SitePlaceholder({
  domain,
  height = 112,
  className,
}: {
  domain: string;
  height?: number;
  className?: string;
}) {
  const p = sitePlaceholder(domain);
  return (
    <div className={`t-ph relative w-full overflow-hidden ${className ?? ""}`} style={{ height }}>
      {/* A theme's filter and blending tint the ground only: over the words they dimmed them. */}
      <div aria-hidden className="t-ph-ground absolute inset-0" style={{ background: p.background }} />
      <span className="absolute top-2.5 right-3 text-[10px] font-semibold tracking-[0.18em] text-white uppercase">{p.suffix}</span>
      <span className="absolute right-3 bottom-2 left-3 truncate font-serif text-[2rem] leading-tight text-white italic transition-transform duration-300 group-hover:translate-x-1">
        {p.word}
      </span>
    </div>
  );
});
