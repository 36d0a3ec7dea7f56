import { ArrowLeft } from "lucide-react";
import { useState, type ReactNode } from "react";
import { t } from "../../lib/i18n";
import { Button, IconButton } from "../ui/Button";

export function PageHeader({
  title,
  subtitle,
  onBack,
  right,
}: {
  title: string;
  subtitle: string;
  onBack?: () => void;
  right?: ReactNode;
}) {
  return (
    <div data-drag-region className="flex items-end gap-4">
      {onBack && <IconButton label={t("Back to the library")} title={t("Back (Esc)")} icon={ArrowLeft} onClick={onBack} />}
      <div className="min-w-0 flex-1">
        <h1 className="t-heading font-serif text-display">{title}</h1>
        <p className="mt-1 text-body text-neutral-500">{subtitle}</p>
      </div>
      {right}
    </div>
  );
}

/** Two presses: the first arms it (red), the second empties; losing the focus disarms it. */
export function EmptyTrashButton({ onEmpty }: { onEmpty: () => void }) {
  const [armed, setArmed] = useState(false);
  return (
    <Button
      variant={armed ? "danger" : "secondary"}
      onBlur={() => setArmed(false)}
      onClick={() => {
        if (armed) {
          setArmed(false);
          onEmpty();
        } else setArmed(true);
      }}
    >
      {armed ? t("Click again to delete forever") : t("Empty trash")}
    </Button>
  );
}
