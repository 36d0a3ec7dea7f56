import { themeOf } from "../lib/theme";

function Card({ kind, photo, lines = 2 }: { kind: string; photo?: boolean; lines?: number }) {
  const text = kind === "note" || kind === "quote";
  return (
    <div
      data-kind={kind}
      data-img={photo ? "" : undefined}
      className="t-card relative overflow-hidden"
      style={{ background: "var(--pv-card)", borderRadius: 12 }}
    >
      {photo && (
        <div className="t-media">
          <div style={{ height: 110, background: "var(--pv-photo)" }} />
        </div>
      )}
      <div className={text ? "t-body" : undefined} style={{ padding: 12 }}>
        {Array.from({ length: lines }, (_, i) => (
          <div
            key={i}
            style={{
              height: 9,
              width: i === lines - 1 ? "60%" : "100%",
              marginTop: i ? 7 : 0,
              borderRadius: 5,
              background: "currentColor",
              opacity: 0.35,
            }}
          />
        ))}
      </div>
    </div>
  );
}

/** A miniature of the app in one theme, for the theme picker. */
export function ThemePreview({ id }: { id: string }) {
  return (
    <div data-theme={themeOf(id).id} className="overflow-hidden rounded-xl" style={{ width: 760 * 0.27, height: 475 * 0.27 }}>
      <div className="t-page flex" style={{ width: 760, height: 475, zoom: 0.27, background: "var(--pv-page)", color: "var(--pv-ink)" }}>
        <div className="flex flex-col items-center gap-3" style={{ width: 58, paddingTop: 24 }}>
          <div style={{ width: 24, height: 24, borderRadius: 8, background: "var(--brand)" }} />
          {[0, 1, 2].map((i) => (
            <div key={i} style={{ width: 13, height: 13, borderRadius: 99, background: "currentColor", opacity: 0.3 }} />
          ))}
        </div>
        <div className="flex-1" style={{ padding: "30px 34px" }}>
          <div className="flex justify-end">
            <div style={{ width: 190, height: 24, borderRadius: 99, background: "currentColor", opacity: 0.15 }} />
          </div>
          <div className="mt-4 flex items-center gap-3 pb-3" style={{ borderBottom: "1px solid currentColor" }}>
            <div style={{ width: 18, height: 18, borderRadius: 99, border: "2px solid currentColor", opacity: 0.4 }} />
            <div style={{ width: 260, height: 16, borderRadius: 6, background: "currentColor", opacity: 0.4 }} />
          </div>
          <div className="mt-5 grid grid-cols-3" style={{ gap: 20 }}>
            <div className="flex flex-col" style={{ gap: 20 }}>
              <Card kind="bookmark" photo />
              <Card kind="note" lines={3} />
            </div>
            <div className="flex flex-col" style={{ gap: 20 }}>
              <Card kind="quote" lines={3} />
              <Card kind="bookmark" photo />
            </div>
            <div className="flex flex-col" style={{ gap: 20 }}>
              <Card kind="image" photo />
              <Card kind="note" />
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
