/**
 * DesktopAPI: the editor's wrapper of the host's native commands. Each method sends one command
 * through the bridge the host injects; outside desktop mode it answers at once without a host.
 */

const NOT_IN_DESKTOP_MODE = "Not in desktop mode";

/**
 * The native commands the editor knows, declared once: method name, command name, how the method's
 * parameters become the command's argument record, and the answer outside desktop mode.
 */
export const NATIVE_COMMANDS = Object.freeze({
  openPdfDialog: { command: "open_pdf_dialog", args: () => ({}), offline: () => null },
  savePdfDialog: {
    command: "save_pdf_dialog",
    args: (data, suggestedName) => ({ data, suggestedName }),
    offline: () => null,
  },
  openImageDialog: { command: "open_image_dialog", args: () => ({}), offline: () => null },
  openFilesDialog: { command: "open_files_dialog", args: () => ({}), offline: () => [] },
  openCertificateDialog: { command: "open_certificate_dialog", args: () => ({}), offline: () => null },
  saveFileDialog: {
    command: "save_file_dialog",
    args: (data, suggestedName, filterName, extensions) => ({
      data,
      suggestedName,
      filterName: filterName ?? null,
      extensions: extensions ?? null,
    }),
    offline: () => null,
  },
  signPdf: {
    command: "sign_pdf",
    args: (options) => ({ options }),
    offline: () => ({ success: false, error: NOT_IN_DESKTOP_MODE }),
  },
  isOcrAvailable: { command: "is_ocr_available", args: () => ({}), offline: () => ({ available: false }) },
  performOcr: {
    command: "perform_ocr",
    args: (imageData, language = null) => ({ imageData, language }),
    offline: () => ({ success: false, error: NOT_IN_DESKTOP_MODE }),
  },
});

/**
 * @typedef {{invoke(command: string, args: object): Promise<any>}} NativeBridge
 */

/**
 * @param {NativeBridge | null | undefined} bridge the injected bridge, or nothing outside desktop mode
 * @returns {Readonly<Record<keyof typeof NATIVE_COMMANDS, (...args: any[]) => Promise<any>>>}
 */
export function createDesktopAPI(bridge) {
  const api = {};
  for (const [method, { command, args, offline }] of Object.entries(NATIVE_COMMANDS)) {
    api[method] = bridge ? (...params) => bridge.invoke(command, args(...params)) : async () => offline();
  }
  return Object.freeze(api);
}

/** The wrapper bound to this page's bridge. */
export const DesktopAPI = createDesktopAPI(globalThis.__CORVEXPDF_BRIDGE__);
