import type { LucideIcon } from "lucide-react";
import {
  Archive,
  Check,
  Download,
  Keyboard,
  FolderOpen,
  HardDriveDownload,
  Info,
  LayoutGrid,
  LibraryBig,
  Network,
  Palette,
  Shield,
  Sparkles,
  Tags,
  Undo2,
  Upload,
  WandSparkles,
} from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../../lib/api";
import { formatLocale, keyLabel, languages, setLanguage, storedLanguage, t } from "../../lib/i18n";
import {
  SETTINGS_SECTIONS,
  backupDate,
  backupNote,
  cardSizeLine,
  modeLine,
  previewColumns,
  restoreMessage,
  type SectionId,
} from "../../lib/settings";
import { shortcutKeys, shortcutList } from "../../lib/shortcuts";
import { themeOf, themes, type Mode } from "../../lib/theme";
import type { AiStatus, BackupStatus, LlmStatus } from "../../lib/types";
import { SegmentedControl } from "../controls/SegmentedControl";
import { SelectMenu } from "../controls/SelectMenu";
import { Wordmark } from "../LogoMark";
import { ThemePreview } from "../ThemePreview";
import { errorText } from "../../lib/toasts";
import { AiSection } from "./AiSection";
import { SettingsAction, SettingsSection, Switch } from "./SettingsParts";
import { UpdatesCard } from "./UpdatesCard";

const ICONS: Record<SectionId, LucideIcon> = {
  appearance: Palette,
  cards: LayoutGrid,
  library: LibraryBig,
  ai: Sparkles,
  keyboard: Keyboard,
  about: Info,
};

export interface SettingsProps {
  section: SectionId;
  setSection: (s: SectionId) => void;
  theme: string;
  setTheme: (id: string) => void;
  mode: Mode;
  setMode: (m: Mode) => void;
  size: number;
  setSize: (n: number) => void;
  gridWidth: number;
  version: string;
  header: ReactNode;
  close: () => void;
  importFile: () => void;
  exportMenu: (anchor: HTMLElement) => void;
  checkLinks: () => void;
  openTags: () => void;
  openRules: () => void;
  libraryMenu: (anchor: HTMLElement) => void;
  /** The models' status records as the shell last heard them; null while unknown. */
  ai: AiStatus | null;
  llm: LlmStatus | null;
  setMeaning: (on: boolean) => void;
  setVision: (on: boolean) => void;
}

export function SettingsView(p: SettingsProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) p.close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [p]);
  const current = SETTINGS_SECTIONS.find((s) => s.id === p.section) ?? SETTINGS_SECTIONS[0];
  // Each section rises in afresh from its top, wherever the one before was scrolled to.
  const scroller = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [p.section]);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {p.header}
      {/* In a narrow window the section list becomes a row above the section, wrapping as needed. */}
      <div
        ref={scroller}
        className="flex min-h-0 flex-1 gap-8 overflow-y-auto px-8 pt-2 pb-10 max-[760px]:flex-col max-[760px]:gap-4 max-[760px]:px-4"
      >
        <nav
          aria-label={t("Settings sections")}
          className="sticky top-2 flex w-52 shrink-0 flex-col gap-1 self-start max-[760px]:static max-[760px]:w-auto max-[760px]:flex-row max-[760px]:flex-wrap max-[760px]:self-stretch"
        >
          {SETTINGS_SECTIONS.map((s) => {
            const Icon = ICONS[s.id];
            const on = s.id === p.section;
            return (
              <button
                key={s.id}
                type="button"
                aria-current={on ? "page" : undefined}
                onClick={() => p.setSection(s.id)}
                className={`focus-ring flex h-9 shrink-0 items-center gap-2.5 rounded-full px-3 text-left text-body font-medium whitespace-nowrap ${on ? "bg-black/6 dark:bg-white/10" : "hover:bg-black/4 dark:hover:bg-white/6"}`}
              >
                <Icon size={16} aria-hidden className={on ? "text-indigo-500" : "text-neutral-500"} />
                {t(s.label)}
              </button>
            );
          })}
        </nav>
        <div key={p.section} className="rise min-w-0 max-w-[672px] flex-1">
          <h2 className="t-heading font-serif text-display">{t(current.label)}</h2>
          <p className="mt-1 text-body text-neutral-500">{t(current.description)}</p>
          <div className="mt-6">
            {p.section === "appearance" && <AppearanceSection {...p} />}
            {p.section === "cards" && <CardsSection {...p} />}
            {p.section === "library" && <LibrarySection {...p} />}
            {p.section === "ai" && <AiSection ai={p.ai} llm={p.llm} setMeaning={p.setMeaning} setVision={p.setVision} />}
            {p.section === "keyboard" && <KeyboardSection />}
            {p.section === "about" && <AboutSection version={p.version} />}
          </div>
        </div>
      </div>
    </div>
  );
}

function AppearanceSection(p: SettingsProps) {
  const chosen = themeOf(p.theme);
  const line = modeLine(chosen.id);
  const glass = !chosen.look;
  return (
    <>
      <SettingsSection title={t("Theme")}>
        <div className="grid gap-3" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(min(12.8rem, 100%), 1fr))" }}>
          {themes.map((th) => {
            const on = th.id === chosen.id;
            return (
              <button
                key={th.id}
                type="button"
                aria-pressed={on}
                onClick={() => p.setTheme(th.id)}
                className="focus-ring relative flex flex-col justify-start rounded-2xl p-1.5 text-left hover:bg-black/4 dark:hover:bg-white/6"
              >
                <ThemePreview id={th.id} />
                {on && (
                  <span className="absolute top-3 right-3 grid size-5 place-items-center rounded-full bg-indigo-500 text-white">
                    <Check size={12} aria-hidden />
                  </span>
                )}
                <span className="mt-2 block text-body font-medium">
                  {th.name}
                  {th.look && ` · ${th.look === "dark" ? t("dark") : t("light")}`}
                </span>
                <span className="block text-label text-neutral-500">{t(th.blurb)}</span>
              </button>
            );
          })}
        </div>
      </SettingsSection>
      <SettingsSection title={t("Mode")} line={t(line.text, { theme: line.theme })}>
        <div className={glass ? undefined : "pointer-events-none opacity-50"} aria-disabled={!glass || undefined}>
          <SegmentedControl<Mode>
            label={t("Mode")}
            segments={[
              { value: "system", label: t("System") },
              { value: "light", label: t("Light") },
              { value: "dark", label: t("Dark") },
            ]}
            value={p.mode}
            onChange={(m) => glass && p.setMode(m)}
          />
        </div>
      </SettingsSection>
      <SettingsSection title={t("Language")} line={t("Menus, buttons and messages. What you save stays as it is.")}>
        <SelectMenu
          label={t("Language")}
          value={storedLanguage()}
          options={[{ value: "", label: t("Same as Windows") }, ...languages.map((l) => ({ value: l.code, label: l.name }))]}
          onChange={(code) => {
            try {
              window.sessionStorage.setItem("reopen-settings", "appearance");
            } catch {
              // Without session storage the window comes back on the library.
            }
            setLanguage(code);
          }}
        />
      </SettingsSection>
    </>
  );
}

function CardsSection(p: SettingsProps) {
  const line = cardSizeLine(p.size, p.gridWidth);
  const name = t(line.size);
  return (
    <SettingsSection title={t("Card size")} line={t(line.text, { size: name, n: line.n })}>
      <div className="flex items-center gap-3 text-label text-neutral-500">
        <span>{t("Smaller")}</span>
        <input
          type="range"
          min={0}
          max={4}
          step={1}
          value={p.size}
          aria-label={t("Card size")}
          aria-valuetext={name}
          onChange={(e) => p.setSize(Number(e.target.value))}
          className="flex-1 accent-indigo-500"
        />
        <span>{t("Larger")}</span>
      </div>
      <div className="t-page mt-4 flex h-60 gap-3 overflow-hidden rounded-2xl p-3" aria-hidden>
        {previewColumns(line.n).map((col, c) => (
          <div key={c} className="flex min-w-0 flex-1 flex-col gap-3">
            {col.map((card) => (
              // Cards keep their own height and surface, as in the grid: the preview's bottom edge cuts the last ones.
              <div
                key={card.key}
                className="t-card shrink-0 overflow-hidden rounded-xl bg-white/60 ring-1 ring-black/5 dark:bg-white/6 dark:ring-white/8"
                data-kind={card.picture ? "bookmark" : "note"}
              >
                {card.picture ? (
                  <div className="t-media">
                    <div className="t-placeholder" style={{ aspectRatio: card.picture.aspect, background: card.picture.color }} />
                  </div>
                ) : null}
                <div className="p-2.5">
                  <div className="h-2 rounded bg-current opacity-30" />
                  <div className="mt-1.5 h-2 w-3/5 rounded bg-current opacity-30" />
                </div>
              </div>
            ))}
          </div>
        ))}
      </div>
    </SettingsSection>
  );
}

function LibrarySection(p: SettingsProps) {
  const [autostart, setAutostart] = useState<boolean | null | "failed">(null);
  const [autostartError, setAutostartError] = useState("");
  const [dir, setDir] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.autostartEnabled().then(
      (on) => live && setAutostart(on),
      () => live && setAutostart("failed"),
    );
    api.libraryDir().then(
      (d) => live && setDir(d),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <>
      {autostart !== "failed" && (
        <SettingsSection title={t("Start with Windows")}>
          <Switch
            label={t("Start with Windows")}
            description={t("pebblenook waits quietly in the tray, so the browser extension can always save. No window opens.")}
            on={autostart === true}
            disabled={autostart === null}
            onChange={(on) => {
              setAutostart(on);
              setAutostartError("");
              api.setAutostart(on).catch((e: unknown) => {
                setAutostart(!on);
                setAutostartError(errorText(e));
              });
            }}
          />
          {autostartError && <p className="mt-2 text-label text-rose-600">{autostartError}</p>}
        </SettingsSection>
      )}
      <SettingsSection
        title={t("Bring things in")}
        line={t("Browser bookmarks, Pocket, Raindrop, Instapaper, Readwise and Kindle highlights.")}
      >
        <SettingsAction icon={Download} label={t("Import…")} onClick={() => p.importFile()} />
      </SettingsSection>
      <SettingsSection
        title={t("Take them out")}
        line={t("Bookmarks for any browser, everything as JSON, or highlights as Markdown for Obsidian.")}
      >
        <SettingsAction icon={Upload} label={t("Export…")} onClick={p.exportMenu} />
      </SettingsSection>
      <SettingsSection title={t("Keep it tidy")}>
        <div className="flex flex-wrap gap-2">
          <SettingsAction icon={Network} label={t("Check for broken links")} onClick={() => p.checkLinks()} />
          <SettingsAction icon={Tags} label={t("Manage tags")} onClick={() => p.openTags()} />
          <SettingsAction icon={WandSparkles} label={t("Auto-tag rules")} onClick={() => p.openRules()} />
        </div>
      </SettingsSection>
      <SettingsSection
        title={t("Where it lives")}
        line={t("A folder of plain Markdown files. Put it in a synced folder to use it on every computer.")}
      >
        <div className="truncate rounded-xl bg-black/5 px-3 py-2 font-mono text-label select-text dark:bg-white/8">{dir ?? "…"}</div>
        <div className="mt-3">
          <SettingsAction icon={FolderOpen} label={t("Library folder…")} onClick={p.libraryMenu} />
        </div>
      </SettingsSection>
      <BackupsBlock />
    </>
  );
}

function BackupsBlock() {
  const [status, setStatus] = useState<BackupStatus | null | "failed">(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  useEffect(() => {
    let live = true;
    api.backupStatus().then(
      (s) => live && setStatus(s),
      () => live && setStatus("failed"),
    );
    return () => {
      live = false;
    };
  }, []);
  if (status === null || status === "failed") return null;
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setMessage("");
    try {
      await work();
    } catch (e) {
      setMessage(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const note = backupNote(status, (ms) => backupDate(ms, formatLocale()));
  return (
    <SettingsSection
      title={t("Backups")}
      line={t(
        "Once a day, a copy of every item, your Spaces and rules, kept on this computer (the last 7). Pictures and PDFs stay in the library folder.",
      )}
    >
      <Switch
        label={t("Daily backups")}
        description={t(note.text, { date: note.date, n: note.n })}
        on={status.on}
        onChange={() => void run(async () => setStatus(await api.setBackups(!status.on)))}
      />
      <div className="mt-3 flex flex-wrap gap-2">
        <SettingsAction
          icon={HardDriveDownload}
          label={busy ? t("Working…") : t("Back up now")}
          onClick={() => {
            if (busy) return;
            void run(async () => {
              setStatus(await api.backupNow());
              setMessage(t("Backed up."));
            });
          }}
        />
        <SettingsAction
          icon={Undo2}
          label={t("Restore deleted items…")}
          onClick={() => {
            if (busy) return;
            void run(async () => {
              const msg = restoreMessage(await api.restoreBackup());
              if (msg) setMessage(t(msg.text, { n: msg.n }));
            });
          }}
        />
        <SettingsAction
          icon={Archive}
          label={t("Show backups")}
          onClick={() => void api.openBackups().catch((e: unknown) => setMessage(errorText(e)))}
        />
      </div>
      <p role="status" className="mt-2 min-h-5 text-label text-neutral-500">
        {message}
      </p>
    </SettingsSection>
  );
}

function KeyboardSection() {
  return (
    <ul className="flex flex-col">
      {shortcutList.map((s) => (
        <li
          key={s.description}
          className="flex items-center justify-between gap-4 border-b border-black/6 py-2.5 text-body last:border-b-0 dark:border-white/8"
        >
          <span className="min-w-0">{t(s.description)}</span>
          <kbd className="shrink-0 rounded-md border border-black/10 bg-white/70 px-1.5 py-px font-sans text-caption font-semibold text-neutral-600 shadow-[0_1px_0_rgb(0_0_0/0.08)] dark:border-white/15 dark:bg-white/10 dark:text-neutral-300">
            {shortcutKeys(s, t, (k) => keyLabel(k))}
          </kbd>
        </li>
      ))}
    </ul>
  );
}

function AboutSection({ version }: { version: string }) {
  const [dir, setDir] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.libraryDir().then(
      (d) => live && setDir(d),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="flex flex-col gap-5">
      <Wordmark className="text-[40px] leading-none" />
      <p className="text-body text-neutral-500">{t("Version {version}", { version: version || "…" })}</p>
      <p className="flex gap-2.5 text-body">
        <Shield size={18} aria-hidden className="mt-0.5 shrink-0 text-indigo-500" />
        {t(
          "Everything stays on your computer: no account, no tracking, no servers. Your library is a folder of Markdown files you can open in any app, and the index rebuilds itself from them.",
        )}
      </p>
      {dir && (
        <div className="t-card rounded-2xl p-4">
          <h3 className="text-body font-semibold">{t("Your library")}</h3>
          <div title={dir} className="mt-2 truncate font-mono text-label select-text">
            {dir}
          </div>
          <div className="mt-3">
            <SettingsAction icon={FolderOpen} label={t("Show folder")} onClick={() => void api.openLibraryFolder().catch(() => {})} />
          </div>
        </div>
      )}
      <UpdatesCard />
    </div>
  );
}
