/**
 * The document's own form as data: the field list read at every load (`pdfFormFields`), the
 * inspection record, the values and their JSON Schema, and the import of a values object. The core
 * reads the fields (ops forms-inspect, forms-values, forms-schema, forms-import) from the document
 * as the form layer has it (PDF.js's save, with the values typed so far) and with the values
 * imported earlier (`formFields`), so each answer includes what the user did before it.
 */
import { session } from "../model/session.js";
import { callCore as coreCall } from "../platform/core_client.js";

export const VALUES_NOT_OBJECT_MESSAGE = "Form values must be a JSON object keyed by field name.";

/**
 * @typedef {(op: string, args: object) => Promise<Record<string, any>>} CallCore
 * @typedef {{actualFieldName: string, value: unknown, type: string}} FormValueRecord
 * @typedef {{name: string, kind: string, value: unknown, options?: string[], required: boolean,
 *   readOnly: boolean, source: string}} InspectedField
 * @typedef {{technology: string, hasXfa: boolean, fieldCount: number, acroFieldCount: number,
 *   xfaFieldCount: number, fields: InspectedField[], warnings: string[]}} FormInspection
 * @typedef {{updated: string[], skipped: {name: string, reason: string}[]}} ImportResult
 */

/** @type {Map<string, {kind: string, field: InspectedField}>} fully qualified name → field and kind */
const pdfFormFields = new Map();

/** @returns {ReadonlyMap<string, {kind: string, field: InspectedField}>} the fields of the open document */
export function getPdfFormFields() {
  return pdfFormFields;
}

/**
 * Rebuilds `pdfFormFields` from a document's bytes; a form that cannot be read leaves it empty.
 * @param {Uint8Array} bytes
 * @param {CallCore} [callCore]
 * @returns {Promise<ReadonlyMap<string, {kind: string, field: InspectedField}>>}
 */
export async function loadPdfFormFields(bytes, callCore = coreCall) {
  pdfFormFields.clear();
  try {
    const { inspection } = await callCore("forms-inspect", { pdf: bytes });
    for (const field of inspection?.fields ?? []) pdfFormFields.set(field.name, { kind: field.kind, field });
  } catch (error) {
    console.warn("[Forms] the document's fields could not be listed", error);
  }
  return pdfFormFields;
}

/** @returns {Promise<Uint8Array>} the open document with the values typed into its form layer */
async function documentBytes() {
  const pdf = /** @type {any} */ (session.currentPdf);
  if (!pdf) throw new Error("Load a PDF before working with its form.");
  return new Uint8Array(await pdf.saveDocument());
}

/**
 * @param {string} op
 * @param {Record<string, unknown>} extra
 * @param {CallCore} callCore
 */
async function askAboutForm(op, extra, callCore) {
  return callCore(op, { pdf: await documentBytes(), formFields: session.formFields ?? {}, ...extra });
}

/**
 * @param {CallCore} [callCore]
 * @returns {Promise<FormInspection>} the technology, every field with its value, and the warnings
 */
export async function inspectEditorFormData(callCore = coreCall) {
  return (await askAboutForm("forms-inspect", {}, callCore)).inspection;
}

/**
 * @param {CallCore} [callCore]
 * @returns {Promise<Record<string, unknown>>} field name → value
 */
export async function exportFormValues(callCore = coreCall) {
  return (await askAboutForm("forms-values", {}, callCore)).values;
}

/**
 * @param {CallCore} [callCore]
 * @returns {Promise<Record<string, unknown>>} the JSON Schema the values follow
 */
export async function exportFormSchema(callCore = coreCall) {
  return (await askAboutForm("forms-schema", {}, callCore)).schema;
}

/**
 * @param {unknown} values
 * @returns {values is Record<string, unknown>} whether a parsed file can be a values object
 */
export function isFormValuesObject(values) {
  return values !== null && typeof values === "object" && !Array.isArray(values);
}

/**
 * Applies a values object: each updated field is recorded in `formFields` (written at export) and
 * the session is marked changed when at least one field was updated. The form layer on screen is
 * not redrawn; the values show in a later inspection and in the saved document.
 * @param {unknown} values
 * @param {CallCore} [callCore]
 * @returns {Promise<ImportResult>}
 * @throws {Error} "Form values must be a JSON object keyed by field name." for anything else
 */
export async function importEditorFormValues(values, callCore = coreCall) {
  if (!isFormValuesObject(values)) throw new Error(VALUES_NOT_OBJECT_MESSAGE);
  const reply = await askAboutForm("forms-import", { values }, callCore);
  const records = /** @type {Record<string, FormValueRecord>} */ (reply.records ?? {});
  session.formFields = { ...(session.formFields ?? {}), ...records };
  const updated = Array.isArray(reply.updated) ? reply.updated.map(String) : [];
  const skipped = Array.isArray(reply.skipped) ? reply.skipped : [];
  if (updated.length > 0) session.hasUnsavedChanges = true;
  return { updated, skipped };
}

/**
 * @param {number} count
 * @param {string} noun
 * @returns {string} "1 noun" or "N nouns"
 */
function counted(count, noun) {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** @param {number} count @returns {string} the status after "Inspect Forms" */
export function inspectedStatus(count) {
  return `Found ${counted(count, "form field")}.`;
}

/** @param {number} count @returns {string} the status after "Import Values" */
export function importedStatus(count) {
  return `Updated ${counted(count, "field")}. Save the PDF to persist them.`;
}

/** Reads the field list of every document the editor loads. */
export function initFormData() {
  document.addEventListener("corvexpdf-document-loaded", () => {
    const bytes = session.decryptedPdfData;
    if (bytes) void loadPdfFormFields(bytes);
  });
  document.addEventListener("corvexpdf-document-closed", () => pdfFormFields.clear());
}
