import { LoaderCircle, type LucideIcon } from "lucide-react";
import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";

type Variant = "primary" | "secondary" | "ghost" | "danger";

const VARIANTS: Record<Variant, string> = {
  primary: "bg-[var(--primary)] text-[var(--on-primary)] hover:bg-[var(--primary-hover)]",
  secondary: "bg-black/6 hover:bg-black/10 dark:bg-white/10 dark:hover:bg-white/15",
  ghost: "bg-transparent hover:bg-black/6 dark:hover:bg-white/10",
  danger: "bg-rose-600 text-[var(--on-danger)] hover:bg-rose-700",
};

// A label longer than the space there is (a narrow window, a long translation) wraps inside the
// button instead of running past the window's edge: the heights are the least a button has.
const SIZES = {
  sm: { cls: "min-h-7 py-1 px-3 gap-1.5 text-label", icon: 14 },
  md: { cls: "min-h-8 py-1 px-3.5 gap-2 text-body", icon: 16 },
  lg: { cls: "min-h-10 py-1.5 px-5 gap-2 text-lead", icon: 18 },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant;
  size?: keyof typeof SIZES;
  icon?: LucideIcon;
  trailingIcon?: LucideIcon;
  loading?: boolean;
  children?: ReactNode;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", icon: Icon, trailingIcon: Trailing, loading, className, children, disabled, ...rest },
  ref,
) {
  const s = SIZES[size];
  return (
    <button
      ref={ref}
      type="button"
      aria-busy={loading || undefined}
      disabled={disabled || loading}
      className={`focus-ring inline-flex max-w-full shrink-0 items-center justify-center rounded-full text-center font-semibold [&>svg]:shrink-0 transition-[transform,background-color] duration-150 ease-snappy active:scale-[.97] disabled:opacity-50 ${VARIANTS[variant]} ${s.cls} ${className ?? ""}`}
      {...rest}
    >
      {loading ? <LoaderCircle size={s.icon} className="animate-spin" aria-hidden /> : Icon ? <Icon size={s.icon} aria-hidden /> : null}
      {children}
      {Trailing ? <Trailing size={s.icon} className="opacity-70" aria-hidden /> : null}
    </button>
  );
});

const ICON_SIZES = { sm: { cls: "size-7", icon: 14 }, md: { cls: "size-9", icon: 16 }, lg: { cls: "size-11", icon: 20 } };
const ICON_VARIANTS = {
  ghost:
    "text-neutral-500 hover:text-neutral-900 hover:bg-black/6 dark:text-neutral-400 dark:hover:text-neutral-50 dark:hover:bg-white/10 aria-pressed:bg-black/10 aria-pressed:text-neutral-900 dark:aria-pressed:bg-white/15 dark:aria-pressed:text-neutral-50",
  secondary: VARIANTS.secondary,
  primary: VARIANTS.primary,
};

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  label: string;
  icon: LucideIcon;
  variant?: keyof typeof ICON_VARIANTS;
  size?: keyof typeof ICON_SIZES;
  pressed?: boolean;
  iconClassName?: string;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, icon: Icon, variant = "ghost", size = "md", pressed, className, iconClassName, ...rest },
  ref,
) {
  const s = ICON_SIZES[size];
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      className={`focus-ring inline-flex shrink-0 items-center justify-center rounded-full transition-[transform,background-color,color] duration-150 ease-snappy active:scale-90 ${ICON_VARIANTS[variant]} ${s.cls} ${className ?? ""}`}
      {...rest}
    >
      <Icon size={s.icon} aria-hidden className={iconClassName} />
    </button>
  );
});
