/** Stands in for a page that has not been built yet. */
export function PlaceholderPage({ name }: { name: string }) {
  return (
    <section data-page={name} className="p-6 text-sm text-text-secondary">
      {name}
    </section>
  );
}
