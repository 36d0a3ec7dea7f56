// Settings, AI: search by meaning, image descriptions and summaries, and where the models come from.
// Each model's card shows once its status is known; the shell keeps the records from its events.
import { Shield } from "lucide-react";
import { api, shell } from "../../lib/api";
import { t } from "../../lib/i18n";
import { meaningReadyText, visionReadyLabel } from "../../lib/modelCard";
import type { AiStatus, LlmStatus } from "../../lib/types";
import { tNodes } from "../tNodes";
import { ModelCard } from "./ModelCard";
import { SettingsSection } from "./SettingsParts";

/** The embedding model's terms, on its maker's site. */
export const GEMMA_TERMS_URL = "https://ai.google.dev/gemma/terms";

export interface AiSectionProps {
  ai: AiStatus | null;
  llm: LlmStatus | null;
  setMeaning: (on: boolean) => void;
  setVision: (on: boolean) => void;
}

function Bullets({ items }: { items: string[] }) {
  return (
    <ul className="mb-4 list-disc pl-5 text-label text-neutral-500">
      {items.map((text) => (
        <li key={text}>{text}</li>
      ))}
    </ul>
  );
}

export function AiSection(p: AiSectionProps) {
  return (
    <>
      <SettingsSection title={t("Search by meaning")} line={t("Find things by what they're about, not only by the words in them.")}>
        <Bullets
          items={[
            t('"sleep tips" finds an article about circadian rhythm, even if it never says "sleep".'),
            t('Any language: "dormir mieux" finds it too.'),
            t("Related items and tag ideas in the side panel get smarter."),
          ]}
        />
        {p.ai && (
          <ModelCard
            name="EmbeddingGemma"
            maker={t("a small model by Google")}
            status={p.ai}
            toggle={p.setMeaning}
            busyLabel="Reading your library"
            busyText="{done} of {n} items. Search already uses what's been read."
            readyLabel="On"
            readyText={meaningReadyText(p.ai)}
          />
        )}
      </SettingsSection>
      <SettingsSection
        title={t("Image descriptions and summaries")}
        line={t("A bigger model that looks at your images and reads your articles.")}
      >
        <Bullets
          items={[
            t('Describes your images, so "orange sunset over the sea" finds the photo.'),
            t("Summarizes an article when you ask, in the article's language."),
            t(
              "Sleeps until there's work and stops 2 minutes after, so it costs no battery or heat while idle. Big batches of images wait for the charger.",
            ),
          ]}
        />
        {p.llm && (
          <ModelCard
            name="Qwen3-VL 2B"
            maker={t("a small vision model by Qwen")}
            status={p.llm}
            toggle={p.setVision}
            busyLabel="Describing images"
            busyText="{done} of {n} images."
            readyLabel={visionReadyLabel(p.llm)}
            readyText={t("Starts by itself when an image is saved or you ask for a summary.")}
          />
        )}
      </SettingsSection>
      <SettingsSection title={t("Privacy")}>
        <p className="flex gap-2.5 text-body">
          <Shield size={18} aria-hidden className="mt-0.5 shrink-0 text-indigo-500" />
          <span>
            {tNodes(
              "Models are downloaded once, checked against fixed fingerprints, and run on this computer. They're kept on this device only, not in your synced library. EmbeddingGemma is covered by the {terms}; Qwen3-VL and the llama.cpp engine are open source (Apache 2.0, MIT).",
              {
                terms: (
                  <button
                    type="button"
                    className="focus-ring rounded text-indigo-600 underline underline-offset-2 dark:text-indigo-400"
                    onClick={() => void shell.openUrl(GEMMA_TERMS_URL).catch(() => {})}
                  >
                    {t("Gemma Terms of Use")}
                  </button>
                ),
              },
            )}
          </span>
        </p>
      </SettingsSection>
    </>
  );
}

/** The shell's switches for the two models; a failure goes to the error toast and the card keeps its record. */
export function modelSwitches(fail: (e: unknown) => void) {
  return {
    setMeaning: (on: boolean) => void (on ? api.aiEnable() : api.aiDisable()).catch(fail),
    setVision: (on: boolean) => void (on ? api.llmEnable() : api.llmDisable()).catch(fail),
  };
}
