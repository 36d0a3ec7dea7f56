import { Play } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { pictureSrc } from "../../lib/helpers";
import { boundedAspect } from "../../lib/pictures";
import { t } from "../../lib/i18n";
import type { Item } from "../../lib/types";
import { useOnline } from "../../hooks/useOnline";
import { markFailed, useShownItem } from "../../hooks/useShownItem";

/** A post's video or picture. On a card the video plays muted only while half visible and focused. */
export function PostMedia({ item, opened, className }: { item: Item; opened?: boolean; className?: string }) {
  const online = useOnline();
  const [failed, setFailed] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const picture = pictureSrc(useShownItem(item));
  // A picture of an extreme shape is fitted into a box within 1:3 to 3:1.
  const ratio = item.aspect ? 1 / boundedAspect(item.aspect) : 16 / 9;
  const playsVideo = !!item.video && online && !failed;

  useEffect(() => {
    const el = video.current;
    if (!el || opened) return;
    let visible = false;
    const update = () => {
      if (visible && document.visibilityState === "visible" && document.hasFocus()) void el.play().catch(() => {});
      else el.pause();
    };
    const io = new IntersectionObserver(
      ([e]) => {
        visible = e.intersectionRatio >= 0.5;
        update();
      },
      { threshold: [0, 0.5, 1] },
    );
    io.observe(el);
    document.addEventListener("visibilitychange", update);
    window.addEventListener("focus", update);
    window.addEventListener("blur", update);
    return () => {
      io.disconnect();
      document.removeEventListener("visibilitychange", update);
      window.removeEventListener("focus", update);
      window.removeEventListener("blur", update);
    };
  }, [opened, playsVideo]);

  if (playsVideo) {
    return (
      <video
        ref={video}
        src={item.video}
        poster={picture || undefined}
        className={`w-full bg-black object-cover ${className ?? ""}`}
        style={{ aspectRatio: ratio }}
        onError={() => setFailed(true)}
        {...(opened
          ? { controls: true, autoPlay: true, preload: "auto" }
          : { muted: true, loop: true, playsInline: true, preload: "none" })}
      />
    );
  }
  if (!picture) return null;
  return (
    <div className={`relative overflow-hidden ${className ?? ""}`} style={{ aspectRatio: ratio }}>
      <img
        src={picture}
        alt=""
        loading="lazy"
        decoding="async"
        referrerPolicy="no-referrer"
        onError={markFailed(picture)}
        className="size-full object-contain"
      />
      {item.video && (
        <span
          title={online ? t("The video couldn't load") : t("The video plays when you're online")}
          className="absolute top-1/2 left-1/2 grid size-10 -translate-1/2 place-items-center rounded-full bg-black/60 text-white"
        >
          <Play size={16} aria-hidden className="fill-current" />
        </span>
      )}
    </div>
  );
}
