import { Component, type ReactNode } from "react";
import { t } from "../lib/i18n";
import { Button } from "./ui/Button";

export class ErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="t-page fixed inset-0 grid place-items-center p-8 text-center text-neutral-900 dark:text-neutral-50">
        <div className="flex max-w-lg flex-col items-center gap-3">
          <h1 className="font-serif text-display">{t("Something went wrong")}</h1>
          <p className="text-body text-neutral-600 dark:text-neutral-300">
            {t("Your library is safe: it's plain files on your disk. Reloading usually fixes this.")}
          </p>
          <code className="selectable max-w-full truncate font-mono text-label text-neutral-500">{error.message}</code>
          <Button variant="primary" onClick={() => window.location.reload()}>
            {t("Reload")}
          </Button>
        </div>
      </div>
    );
  }
}
