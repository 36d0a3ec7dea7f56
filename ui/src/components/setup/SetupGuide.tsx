import {
  ArrowLeft,
  ArrowRight,
  Check,
  Clipboard,
  Cloud,
  Download,
  File,
  Flag,
  Folder,
  Globe,
  HardDrive,
  Puzzle,
  Shield,
  Sparkles,
  WifiOff,
  Zap,
  type LucideIcon,
} from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import nightMeadow from "../../assets/night-meadow.webp";
import { api, shell } from "../../lib/api";
import { extensionStoreLink } from "../../lib/helpers";
import { language, t } from "../../lib/i18n";
import { refreshLibraryRoot } from "../../lib/library-root";
import {
  addCustomFolder,
  choiceIsLocal,
  folderOptions,
  GUIDE_STEP_COUNT,
  GUIDE_STEPS,
  initialChoice,
  kindTint,
  STEP_EXIT_MS,
  STEP_PATH_HEIGHT,
  STEP_PATH_MIN_WINDOW,
  stepDistances,
  stepPath,
  animationWords,
  letters,
  type FolderOption,
} from "../../lib/setup";
import { listen } from "../../lib/transport";
import type { SetupStatus } from "../../lib/types";
import { LogoMark, Wordmark } from "../LogoMark";
import { Button } from "../ui/Button";

const STEP_ICONS: LucideIcon[] = [Sparkles, HardDrive, Puzzle, Flag];
const DUST_ANGLES = [-150, -120, -60, -30, 20, 200];

interface Tile {
  icon: LucideIcon;
  tint: string;
  title: string;
  line: string;
}

/** The first-run guide: welcome, where the library lives, the browser extension, and the ways in. */
export function SetupGuide({
  status,
  done,
  importFile,
  error,
}: {
  status: SetupStatus;
  done: () => void;
  importFile: () => void;
  error: (err: unknown) => void;
}) {
  const [step, setStep] = useState(0);
  // Each step starts at the top of the box that scrolls it, wherever the last one was left.
  const stepBox = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (stepBox.current) stepBox.current.scrollTop = 0;
  }, [step]);
  const [leaving, setLeaving] = useState<{ step: number; back: boolean } | null>(null);
  const [options, setOptions] = useState<FolderOption[]>(() => folderOptions(status));
  const [chosen, setChosen] = useState<string | null>(() => initialChoice(folderOptions(status), status.current_dir));
  const [saving, setSaving] = useState(false);
  const [connected, setConnected] = useState(!!status.extension_seen);

  useEffect(() => listen("extension-connected", () => setConnected(true)), []);

  useEffect(() => {
    if (!leaving) return;
    const id = setTimeout(() => setLeaving(null), STEP_EXIT_MS);
    return () => clearTimeout(id);
  }, [leaving]);

  const goTo = (next: number) => {
    setLeaving({ step, back: next < step });
    setStep(next);
  };

  const saveFolder = async () => {
    if (!chosen) return;
    setSaving(true);
    try {
      await api.setLibraryDir(chosen);
      await refreshLibraryRoot(api.libraryDir);
      goTo(2);
    } catch (err) {
      error(err);
    } finally {
      setSaving(false);
    }
  };

  const pickFolder = async () => {
    try {
      const dir = await api.pickLibraryDir();
      if (!dir) return;
      setOptions((o) => addCustomFolder(o, dir, t("Custom folder")));
      setChosen(dir);
    } catch (err) {
      error(err);
    }
  };

  const primary = () => {
    if (step === 1) void saveFolder();
    else if (step === 3) done();
    else goTo(step + 1);
  };

  const back = leaving?.back ?? false;
  const content = (s: number) => (
    <StepContent
      step={s}
      options={options}
      chosen={chosen}
      choose={setChosen}
      pickFolder={() => void pickFolder()}
      connected={connected}
      importFile={importFile}
    />
  );

  const label =
    step === 0
      ? t("Get started")
      : step === 1
        ? t("Use this folder")
        : step === 2
          ? connected
            ? t("Continue")
            : t("I'll do it later")
          : t("Open my library");

  return (
    <div
      data-drag-region
      className="t-page relative isolate flex h-screen w-screen flex-col overflow-hidden text-neutral-900 dark:text-neutral-50"
    >
      {/* The theme's own rules decide whether the picture shows (Glass dark only). */}
      <div
        aria-hidden
        data-shown={step === 0 || undefined}
        className="guide-meadow pointer-events-none absolute inset-0 -z-10"
        style={{ ["--meadow" as string]: `url(${nightMeadow})` }}
      />
      <div data-drag-region className="flex h-14 items-center gap-3 pr-[calc(24px+var(--chrome-right))] pl-[calc(24px+var(--chrome-left))]">
        {/* In a narrow window the step's label needs the room, clear of the caption buttons. */}
        <Wordmark className="text-[18px] max-[600px]:hidden" />
        <span className="flex-1" />
        <button
          type="button"
          onClick={() => goTo(step - 1)}
          disabled={step === 0}
          hidden={step === 0}
          className="focus-ring flex h-7 items-center gap-1 rounded-full bg-black/6 px-3 text-label font-semibold hover:bg-black/10 dark:bg-white/10 dark:hover:bg-white/15"
        >
          <ArrowLeft size={14} aria-hidden />
          {t("Back")}
        </button>
        <span className="text-caption font-semibold tracking-wide whitespace-nowrap text-neutral-500 uppercase">
          {t("Step {step} of {total}", { step: "\u0000", total: GUIDE_STEP_COUNT })
            .split("\u0000")
            .flatMap((part, i) =>
              i === 0
                ? [part]
                : [
                    <span key={step} className="guide-roll" style={{ ["--roll" as string]: back ? -1 : 1 }}>
                      {step + 1}
                    </span>,
                    part,
                  ],
            )}
        </span>
      </div>
      {/* The step centres itself with auto margins, not flex centring: a step taller than the box
          then starts at the box's top and scrolls, instead of spilling above where scrolling starts. */}
      <div ref={stepBox} data-drag-region className="relative flex min-h-0 flex-1 flex-col overflow-y-auto px-6">
        {leaving && (
          <div
            inert
            aria-hidden
            className="pointer-events-none absolute inset-x-0 top-1/2 mx-auto w-full max-w-[672px] -translate-y-1/2 px-6 opacity-0 blur-sm transition-all duration-[240ms]"
            style={{ translate: `0 ${back ? 22 : -22}px` }}
          >
            {content(leaving.step)}
          </div>
        )}
        <div key={step} data-drag-region className="page-in m-auto w-full max-w-[672px] py-8">
          {content(step)}
          <div className="mt-8 flex justify-center">
            <Button
              variant={step === 2 && !connected ? "secondary" : "primary"}
              size="lg"
              onClick={primary}
              disabled={step === 1 && !chosen}
              loading={saving}
              trailingIcon={saving ? undefined : ArrowRight}
            >
              {label}
            </Button>
          </div>
        </div>
      </div>
      <StepPathStrip step={step} goTo={goTo} />
    </div>
  );
}

function StepContent({
  step,
  options,
  chosen,
  choose,
  pickFolder,
  connected,
  importFile,
}: {
  step: number;
  options: FolderOption[];
  chosen: string | null;
  choose: (path: string) => void;
  pickFolder: () => void;
  connected: boolean;
  importFile: () => void;
}) {
  if (step === 0)
    return (
      <>
        <Heading
          title={t("Welcome to {app}", { app: "\u0000" })}
          brand
          sub={t("Save anything from the web and find it in a second. Everything stays on your computer, in a folder you own.")}
        />
        <Tiles
          tiles={[
            {
              icon: Shield,
              tint: "bg-green-500/15 text-green-600",
              title: t("Private by design"),
              line: t("No account, no tracking, no one else's cloud."),
            },
            {
              icon: WifiOff,
              tint: "bg-sky-500/15 text-sky-600",
              title: t("Works offline"),
              line: t("Search, read and organize without internet."),
            },
            {
              icon: File,
              tint: "bg-amber-500/15 text-amber-600",
              title: t("Plain files you own"),
              line: t("Readable in any app. Sync with any cloud you like."),
            },
          ]}
        />
      </>
    );
  if (step === 1)
    return (
      <>
        <Heading
          title={t("Where should your library live?")}
          sub={t("Choose a synced folder to use pebblenook on all your computers. You can change this any time.")}
        />
        <div role="radiogroup" aria-label={t("Library folder")} className="flex flex-col gap-2">
          {options.map((o, i) => {
            const Icon = o.kind === "local" ? HardDrive : Cloud;
            const on = o.path === chosen;
            return (
              <button
                key={o.path}
                type="button"
                role="radio"
                aria-checked={on}
                onClick={() => choose(o.path)}
                style={{ animationDelay: `${0.52 + i * 0.09}s` }}
                className={`guide-row focus-ring t-card flex items-center gap-3 rounded-xl border px-3 py-2.5 text-left ${on ? "border-indigo-500" : "border-black/10 dark:border-white/10"}`}
              >
                <span className={`grid size-9 shrink-0 place-items-center rounded-lg ${kindTint(o.kind)}`}>
                  {o.icon ? <img src={o.icon} alt="" className="size-5" /> : <Icon size={18} aria-hidden />}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block font-semibold">{o.label}</span>
                  <span className="block text-caption text-neutral-500">
                    {o.kind === "local" ? t("Only on this computer") : t("Syncs across your devices")}
                  </span>
                  <span className="block truncate font-mono text-caption text-neutral-500">{o.path}</span>
                </span>
                {o.items > 0 && (
                  <span className="shrink-0 rounded-full bg-green-500/15 px-2 py-0.5 text-caption font-semibold text-green-700 dark:text-green-300">
                    {t("{n} items found", { n: o.items })}
                  </span>
                )}
                <span
                  className={`size-4 shrink-0 rounded-full border-2 ${on ? "border-indigo-500 bg-indigo-500 shadow-[inset_0_0_0_2px_white]" : "border-neutral-400"}`}
                  aria-hidden
                />
              </button>
            );
          })}
          <button
            type="button"
            onClick={pickFolder}
            className="focus-ring flex items-center gap-3 rounded-xl border border-dashed border-black/20 px-3 py-2.5 text-left dark:border-white/20"
          >
            <span className="grid size-9 place-items-center rounded-lg bg-neutral-500/10">
              <Folder size={18} aria-hidden />
            </span>
            <span className="font-semibold">{t("Choose another folder…")}</span>
          </button>
        </div>
        <p className="mt-3 text-center text-caption text-neutral-500">
          {choiceIsLocal(options, chosen)
            ? t("Your library stays on this computer. You can move it to a synced folder any time.")
            : t("Same library on every computer, through the cloud folder you already use.")}
        </p>
      </>
    );
  if (step === 2)
    return (
      <>
        <Heading
          title={t("Save from your browser in one click")}
          sub={t(
            "Add the pebblenook extension to Chrome (it works in Edge and Brave too). It saves pages, full articles, quotes and images straight into your library.",
          )}
        />
        <div className="flex flex-col items-center gap-4">
          <Button variant="primary" size="lg" icon={Puzzle} onClick={() => void shell.openUrl(extensionStoreLink).catch(() => {})}>
            {t("Add to Chrome")}
          </Button>
          {connected ? (
            <div role="status" className="flex items-center gap-3 rounded-xl bg-green-500/15 px-4 py-3 text-green-800 dark:text-green-200">
              <Check size={18} aria-hidden />
              <span>
                <span className="block font-semibold">{t("Extension connected")}</span>
                <span className="block text-caption">{t("Try it: press Alt+Shift+S on any web page.")}</span>
              </span>
            </div>
          ) : (
            <div role="status" className="flex items-center gap-3 rounded-xl bg-black/5 px-4 py-3 dark:bg-white/10">
              <span className="size-2.5 shrink-0 animate-pulse rounded-full bg-indigo-500" aria-hidden />
              <span>
                <span className="block font-semibold">{t("Waiting for the extension…")}</span>
                <span className="block text-caption text-neutral-500">
                  {t("This turns green as soon as it's installed. Already have it? Click its pebble once.")}
                </span>
              </span>
            </div>
          )}
        </div>
      </>
    );
  return (
    <>
      <Heading title={t("You're all set")} sub={t("A few ways to fill your library:")} />
      <Tiles
        tiles={[
          {
            icon: Globe,
            tint: "bg-indigo-500/15 text-indigo-600",
            title: t("Alt+Shift+S in your browser"),
            line: t("Saves the page, with the full article for offline reading."),
          },
          {
            icon: Clipboard,
            tint: "bg-fuchsia-500/15 text-fuchsia-600",
            title: t("Paste or drop anything into the app"),
            line: t("Links, images and text are saved instantly."),
          },
          {
            icon: Zap,
            tint: "bg-amber-500/15 text-amber-600",
            title: t("Alt+Shift+L from any app"),
            line: t("Jumps here with a fresh note ready."),
          },
        ]}
      />
      <div className="mt-4 flex justify-center">
        <Button variant="ghost" icon={Download} onClick={importFile}>
          {t("Import from Pocket, Raindrop, Instapaper or your browser")}
        </Button>
      </div>
    </>
  );
}

function Heading({ title, sub, brand }: { title: string; sub: string; brand?: boolean }) {
  // On the welcome step the product name stands where {app} was and continues the letter count.
  const [before, after = ""] = brand ? title.split("\u0000") : [title, ""];
  const plain = brand ? before + "pebblenook" + after : title;
  const name = brand ? letters("pebblenook") : [];
  const letter = (ch: string, n: number, extra = "", hop = -1) => (
    <span
      key={n}
      className={`guide-letter ${extra}`}
      style={{ animationDelay: hop >= 0 ? `${0.18 + n * 0.016}s, ${1.05 + hop * 0.045}s` : `${0.18 + n * 0.016}s` }}
    >
      {ch === " " ? "\u00a0" : ch}
    </span>
  );
  let n = 0;
  // Letters of one word never break across lines; a line may break between words, also where a
  // language writes them without spaces (Japanese words come from the word segmenter).
  const lettersOf = (text: string) =>
    animationWords(text, language()).map((word, i, all) =>
      /^\s+$/.test(word) ? (
        word
      ) : (
        <Fragment key={`w${i}`}>
          {i > 0 && !/^\s+$/.test(all[i - 1]) && <wbr />}
          <span className="whitespace-nowrap">{letters(word).map((ch) => letter(ch, n++))}</span>
        </Fragment>
      ),
    );
  const words = animationWords(sub, language());
  let w = 0;
  return (
    <div className="mb-6 text-center">
      <h1 className="guide-title font-serif text-[40px] leading-tight">
        <span className="sr-only">{plain}</span>
        <span aria-hidden>
          {lettersOf(before)}
          {name.length > 0 && (
            <span className="whitespace-nowrap text-[var(--brand)]">{name.map((ch, i) => letter(ch, n++, "guide-hop", i))}</span>
          )}
          {lettersOf(after)}
        </span>
      </h1>
      <p className="mx-auto mt-2 max-w-[520px] text-lead text-neutral-500">
        <span className="sr-only">{sub}</span>
        <span aria-hidden>
          {words.map((word, i) =>
            /^\s+$/.test(word) ? (
              word
            ) : (
              <Fragment key={i}>
                {i > 0 && !/^\s+$/.test(words[i - 1]) && <wbr />}
                <span className="guide-word whitespace-nowrap" style={{ animationDelay: `${0.38 + w++ * 0.024}s` }}>
                  {word}
                </span>
              </Fragment>
            ),
          )}
        </span>
      </p>
    </div>
  );
}

function Tiles({ tiles }: { tiles: Tile[] }) {
  return (
    <div className="grid grid-cols-3 gap-3 max-[560px]:grid-cols-1">
      {tiles.map(({ icon: Icon, tint, title, line }, i) => (
        <div
          key={title}
          className="guide-tile t-card rounded-xl border border-black/10 p-4 dark:border-white/10"
          style={{ animationDelay: `${0.56 + i * 0.11}s` }}
        >
          <span className={`mb-3 grid size-9 place-items-center rounded-lg ${tint}`}>
            <Icon size={18} aria-hidden />
          </span>
          <span className="block font-semibold">{title}</span>
          <span className="mt-1 block text-caption text-neutral-500">{line}</span>
        </div>
      ))}
    </div>
  );
}

/** The road under the guide: done steps behind the pebble, the current one under it, the next one ahead. */
function StepPathStrip({ step, goTo }: { step: number; goTo: (step: number) => void }) {
  const [size, setSize] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const onResize = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const h = 156;
  const path = useMemo(() => stepPath(size.w, h), [size.w]);
  if (size.h < STEP_PATH_MIN_WINDOW) return null;
  const dists = stepDistances(path.landing, size.w, step);
  const [lx, ly] = path.at(path.landing);
  return (
    <div className="relative w-full shrink-0" style={{ height: STEP_PATH_HEIGHT }}>
      <svg className="absolute inset-0 overflow-visible" width={size.w} height={STEP_PATH_HEIGHT} aria-hidden>
        <path d={path.d} fill="none" stroke="rgb(163 163 163)" strokeWidth={2} strokeLinecap="round" strokeDasharray="0 9.5" />
        <path
          d={path.d}
          fill="none"
          stroke="rgb(99 102 241)"
          strokeOpacity={0.7}
          strokeWidth={2}
          strokeDasharray={`${path.landing} 100000`}
        />
      </svg>
      <div key={step} className="pointer-events-none absolute" style={{ left: lx, top: ly }} aria-hidden>
        <span className="guide-ring absolute -top-8 -left-8 size-16 rounded-full border-2 border-indigo-500" />
        {DUST_ANGLES.map((deg) => (
          <span
            key={deg}
            className="guide-dust absolute -top-[3px] -left-[3px] size-1.5 rounded-full bg-indigo-400"
            style={{
              ["--dx" as string]: `${48 * Math.cos((deg * Math.PI) / 180)}px`,
              ["--dy" as string]: `${30 * Math.sin((deg * Math.PI) / 180)}px`,
            }}
          />
        ))}
      </div>
      <div className="pointer-events-none absolute" style={{ left: lx - 18, top: ly - 26 - 36 }} aria-hidden>
        <div className="guide-bob">
          <div key={step} className="guide-pebble-hop">
            <LogoMark size={36} className="text-[var(--brand)]" />
          </div>
        </div>
      </div>
      <ol aria-label={t("Setup steps")}>
        {GUIDE_STEPS.map((name, i) => {
          const a = i - step;
          const [x, y] = path.at(dists[i]);
          const Icon = STEP_ICONS[i];
          const current = a === 0;
          const scale = current ? 1 : 0.6;
          return (
            <li
              key={name}
              aria-current={current ? "step" : undefined}
              className="absolute grid size-16 place-items-center transition-all duration-[900ms] ease-[cubic-bezier(.34,1.56,.64,1)]"
              style={{ left: x - 32, top: y - 32, transform: `scale(${scale})`, opacity: a > 1 ? 0 : 1 }}
            >
              {a < 0 ? (
                <button
                  type="button"
                  onClick={() => goTo(i)}
                  aria-label={t("Go back to {step}", { step: t(name) })}
                  className="focus-ring grid size-16 place-items-center rounded-full bg-indigo-500 text-white"
                >
                  <Check size={28} aria-hidden />
                </button>
              ) : (
                <span
                  aria-label={t(name)}
                  className={`grid size-16 place-items-center rounded-full bg-white ${current ? "text-indigo-600 ring-2 ring-indigo-500" : "text-neutral-400"}`}
                >
                  <Icon size={28} aria-hidden />
                </span>
              )}
            </li>
          );
        })}
      </ol>
    </div>
  );
}
