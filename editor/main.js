import { APP_NAME, APP_VERSION } from "./platform/app_info.js";
import { initStartScreen } from "./ui/start_screen.js";

document.title = APP_NAME;
initStartScreen({ name: APP_NAME, version: APP_VERSION });
