// The program's own mark: a rounded pebble with a smaller one resting against it.
export function LogoMark({ size = 24, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" className={className} aria-hidden fill="currentColor">
      <path d="M11.6 3.2c4.6-.3 8.9 2.6 9.3 7.3.4 4.6-3.1 8.6-8.4 9.2-5.1.6-9.3-2.2-9.6-6.7C2.6 8.2 6.6 3.5 11.6 3.2Z" />
      <ellipse cx="17.6" cy="18.3" rx="3.6" ry="2.6" opacity=".55" />
    </svg>
  );
}

export function Wordmark({ className }: { className?: string }) {
  return <span className={"font-serif tracking-tight " + (className ?? "")}>pebblenook</span>;
}
