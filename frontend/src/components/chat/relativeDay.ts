const DAY_MS = 86_400_000;

/** "Today", "Yesterday", "{n} days ago" or the date, by whole 24-hour periods since `time`. */
export function relativeDay(time: string, now = Date.now()): string {
  const days = Math.floor((now - Date.parse(time)) / DAY_MS);
  // A time a little ahead of this clock still reads as today.
  if (days <= 0) return 'Today';
  if (days === 1) return 'Yesterday';
  if (days < 7) return `${days} days ago`;
  return new Date(time).toLocaleDateString();
}
