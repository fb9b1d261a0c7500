import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/tokens.css";
import "../styles/base.css";
import "../styles/frame.css";
import "../styles/controls.css";
import "../styles/library.css";
import "../styles/viewer.css";
import "../styles/palette.css";
import "../styles/settings.css";
import { App } from "./App";
import { releaseRemovedMedia } from "./releaseMedia";

releaseRemovedMedia(document.body);
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
