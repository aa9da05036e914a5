export { Button } from './Button';
export { Card } from './Card';
export { StatusBadge } from './StatusBadge';
export { Modal } from './Modal';
export { Spinner } from './Spinner';
export { ProgressBar } from './ProgressBar';
