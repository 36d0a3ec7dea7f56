import { Plus, Tag, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useLatest } from "../../hooks/useLatest";
import { api } from "../../lib/api";
import { t, tParts } from "../../lib/i18n";
import { RULE_FIELDS, blankRule, editorRows, rowPieces, validRules } from "../../lib/rules";
import type { Rule } from "../../lib/types";
import { SelectMenu } from "../controls/SelectMenu";
import { Modal } from "../Modal";
import { Button, IconButton } from "../ui/Button";

/**
 * Auto-tag rules. Closing in any way saves the valid rows, but only once the stored rules were read:
 * a failed read must not overwrite them with whatever was typed meanwhile.
 */
export function RulesEditor({ close, fail, applied }: { close: () => void; fail: (e: unknown) => void; applied: (n: number) => void }) {
  const [rows, setRows] = useState<Rule[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [applying, setApplying] = useState(false);

  useEffect(() => {
    let live = true;
    api.rules().then(
      (rules) => {
        if (!live) return;
        setRows((typed) => [...editorRows(rules), ...typed]);
        setLoaded(true);
      },
      (e: unknown) => live && fail(e),
    );
    return () => {
      live = false;
    };
  }, [fail]);

  const onClose = useLatest(() => {
    if (loaded) api.setRules(validRules(rows)).catch(fail);
    close();
  });
  const edit = (i: number, patch: Partial<Rule>) => setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const valid = validRules(rows);

  return (
    <Modal title={t("Auto-tag rules")} width="40rem" onClose={onClose}>
      <p className="text-body text-neutral-500">{t("Everything you save gets these tags automatically, on top of the ones you type.")}</p>
      {loaded && (
        <ul className="mt-4 flex flex-col gap-2">
          {rows.map((rule, i) => (
            <li key={i} className="flex flex-wrap items-center gap-2 text-body">
              {rowPieces(
                tParts("When {field} contains {text} add {tags}", {
                  field: (
                    <SelectMenu
                      key="field"
                      label={t("Look at")}
                      value={rule.field}
                      options={RULE_FIELDS.map((f) => ({ value: f.value, label: t(f.label) }))}
                      onChange={(field) => edit(i, { field })}
                    />
                  ),
                  text: (
                    <input
                      key="text"
                      value={rule.contains}
                      placeholder="github.com"
                      aria-label={t("Text to look for")}
                      onChange={(e) => edit(i, { contains: e.target.value })}
                      className="focus-ring h-8 w-36 rounded-full bg-black/5 px-3 dark:bg-white/10"
                    />
                  ),
                  tags: (
                    <span key="tags" className="inline-flex h-8 items-center gap-1.5 rounded-full bg-black/5 px-3 dark:bg-white/10">
                      <Tag size={14} aria-hidden className="text-neutral-500" />
                      <input
                        value={rule.tags}
                        placeholder="dev code"
                        aria-label={t("Tags")}
                        onChange={(e) => edit(i, { tags: e.target.value })}
                        className="w-32 bg-transparent outline-none"
                      />
                    </span>
                  ),
                }),
              ).map((piece, j) => (typeof piece === "string" ? <span key={`w${j}`}>{piece}</span> : piece))}
              <IconButton label={t("Remove rule")} icon={X} size="sm" onClick={() => setRows((rs) => rs.filter((_, j) => j !== i))} />
            </li>
          ))}
        </ul>
      )}
      <div className="mt-4 flex flex-wrap items-center gap-2">
        <Button size="sm" icon={Plus} onClick={() => setRows((rs) => [...rs, blankRule()])}>
          {t("Add rule")}
        </Button>
        <div className="flex-1" />
        <Button
          size="sm"
          disabled={!loaded || applying || valid.length === 0}
          onClick={() => {
            setApplying(true);
            api
              .setRules(valid)
              .then(() => api.applyRules())
              .then(applied, fail)
              .finally(() => setApplying(false));
          }}
        >
          {applying ? t("Applying…") : t("Apply to everything saved")}
        </Button>
        <Button size="sm" variant="primary" onClick={onClose}>
          {t("Done")}
        </Button>
      </div>
    </Modal>
  );
}
