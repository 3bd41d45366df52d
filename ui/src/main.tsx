import { createRoot } from "react-dom/client";
import App from "./App";
import "./index.css";

// The page's one command-calling function; the upload module imports it from here.
export { invoke } from "./lib/native";

createRoot(document.getElementById("root")!).render(<App />);
