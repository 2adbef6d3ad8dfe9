import { APP_NAME, APP_VERSION } from "./platform/app_info.js";
import { initDownloadButton } from "./ui/download_button.js";
import { initEditorSession } from "./ui/editor_session.js";
import { publishGlobals } from "./ui/globals.js";
import { initStartScreen } from "./ui/start_screen.js";
import { initTheme } from "./ui/theme.js";
import { initToolbar } from "./ui/toolbar.js";
import { initZoomInput } from "./ui/viewport.js";

document.title = APP_NAME;
publishGlobals();
initTheme();
initStartScreen({ name: APP_NAME, version: APP_VERSION });
initToolbar();
initZoomInput();
initEditorSession();
initDownloadButton();
