export function ExportDialog({ onClose }: { onClose: () => void }) {
  void onClose;
  return null;
}
