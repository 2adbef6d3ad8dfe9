// Forms in the editor end to end (harness.mjs: a real `corvex serve` and Debian's Chromium driven by
// Playwright): one field box of each type placed from the field picker, moved, a radio sibling
// added, the dropdown's options and the checkbox's caption edited; the download read back with
// qpdf; the download opened again, filled in PDF.js's form layer, inspected and given imported
// values in the "Inspect & Codes" dialog, and downloaded flattened: no field is left and the values
// are page text.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";

import { pdfFromObjects, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { chooseDocument, downloadChecked, openEditor, startBrowserSession } from "./harness.mjs";
import { drag } from "./pointer.mjs";

const run = promisify(execFile);

const PICKER = [
  ["text", "Text", "Text Input"],
  ["checkbox", "Check", "Checkbox"],
  ["dropdown", "Dropdown", "Dropdown - Double-click to edit options"],
  ["signature", "Sign", "Signature Field"],
  ["radio", "Radio", "Radio Button"],
];
/** Where each placed box is moved to, base units. */
const TARGETS = {
  text: { x: 60, y: 200 },
  checkbox: { x: 60, y: 280 },
  dropdown: { x: 60, y: 360 },
  signature: { x: 400, y: 200 },
  radio: { x: 400, y: 320 },
};

let session;

before(async () => {
  session = await startBrowserSession();
});

after(async () => {
  await session?.close();
});

const boxesOf = (page) => page.evaluate(() => structuredClone(window.inputBoxes[1] ?? []));
const viewOf = (page, id) => page.locator(`.page-view .form-field-box[data-element-id="${id}"]`);

/** The AcroForm fields qpdf lists (one row per widget). */
async function acroformFields(file) {
  const { stdout } = await run("qpdf", ["--json", "--json-key=acroform", file]);
  return JSON.parse(stdout).acroform.fields;
}

async function pdfText(file) {
  return (await run("pdftotext", ["-layout", file, "-"])).stdout;
}

/** Places a box of a type through the picker and moves it to its target by its icon. */
async function placeAndMove(page, type) {
  await page.click("#input-box-mode");
  await page.locator("#form-field-picker").waitFor({ state: "visible" });
  await page.click(`#form-field-picker [data-field-type="${type}"]`);
  await page.locator("#form-field-picker").waitFor({ state: "hidden" });
  const record = (await boxesOf(page)).at(-1);
  assert.equal(record.type, type);
  const view = viewOf(page, record.id);
  assert.ok(await view.evaluate((element) => element.classList.contains("selected")), `the new ${type} is selected`);
  const zoom = await page.evaluate(() => window.currentZoom);
  const icon = await view.locator(".form-field-icon").boundingBox();
  const from = { x: icon.x + icon.width / 2, y: icon.y + icon.height / 2 };
  const target = TARGETS[type];
  await drag(page, from, { x: from.x + (target.x - record.x) * zoom, y: from.y + (target.y - record.y) * zoom });
  const moved = (await boxesOf(page)).find((box) => box.id === record.id);
  assert.ok(
    Math.abs(moved.x - target.x) < 6 && Math.abs(moved.y - target.y) < 6,
    `${type} moved: ${moved.x},${moved.y}`,
  );
  return { record, view };
}

test("field boxes are placed, edited, written as fields, filled, given imported values and flattened", async () => {
  const source = await writeTextPdf(path.join(session.files, "letter.pdf"), ["Application"]);
  const { page, errors } = await openEditor(session);
  await chooseDocument(page, source, 1);

  // The picker offers the five types and closes on a click elsewhere.
  assert.equal(await page.getAttribute("#input-box-mode", "title"), "Input Box Mode");
  await page.click("#input-box-mode");
  const offered = await page.$$eval("#form-field-picker .form-field-choice", (choices) =>
    choices.map((choice) => [choice.dataset.fieldType, choice.lastElementChild.textContent, choice.title]),
  );
  assert.deepEqual(offered, PICKER);
  const pageBox = await page.locator(".page-view").first().boundingBox();
  await page.mouse.click(pageBox.x + 30, pageBox.y + 700);
  await page.locator("#form-field-picker").waitFor({ state: "hidden" });

  // A new box lands centred in the visible part of the page, at the type's default size.
  const placed = {};
  for (const [type] of PICKER) placed[type] = await placeAndMove(page, type);
  const sizes = Object.fromEntries(
    Object.entries(placed).map(([type, { record }]) => [type, [record.width, record.height, record.rotation]]),
  );
  assert.deepEqual(sizes, {
    text: [200, 30, 0],
    checkbox: [160, 28, 0],
    dropdown: [150, 30, 0],
    signature: [200, 60, 0],
    radio: [160, 28, 0],
  });
  const { checkbox, radio, dropdown } = placed;
  assert.match(radio.record.group, /^group_element_\d+$/);
  assert.deepEqual([checkbox.record.label, radio.record.label], ["Check item", "Option"]);

  // "+" adds a radio below in the same group; undo takes it away again and redo brings it back.
  const plus = radio.view.locator(".form-field-add");
  assert.equal(await plus.getAttribute("title"), "Add another radio");
  await plus.click();
  let boxes = await boxesOf(page);
  const parent = boxes.find((box) => box.id === radio.record.id);
  const sibling = boxes.at(-1);
  assert.deepEqual(
    [sibling.type, sibling.group, sibling.label, sibling.x, sibling.y],
    ["radio", parent.group, "Option", parent.x, parent.y + parent.height + 5],
  );
  await page.keyboard.press("Control+z");
  await page.waitForFunction(() => window.inputBoxes[1].length === 5);
  await page.keyboard.press("Control+y");
  await page.waitForFunction(() => window.inputBoxes[1].length === 6);

  // The dropdown's options: double click, rename two lines, remove the third.
  assert.equal(await dropdown.view.getAttribute("title"), "Double-click to edit options");
  await dropdown.view.locator(".form-field-icon").dblclick();
  const options = page.locator("#form-field-options-dialog");
  await options.waitFor({ state: "visible" });
  assert.equal(await options.locator("h2").textContent(), "Edit Dropdown Options");
  const lines = options.locator(".form-field-option-input");
  assert.deepEqual(await lines.evaluateAll((inputs) => inputs.map((input) => input.value)), [
    "Option 1",
    "Option 2",
    "Option 3",
  ]);
  await lines.nth(0).fill(" Red ");
  await lines.nth(1).fill("Green");
  await options.locator(".form-field-option-remove").nth(2).click();
  await options.getByText("Save").click();
  await options.waitFor({ state: "hidden" });
  boxes = await boxesOf(page);
  assert.deepEqual(boxes.find((box) => box.id === dropdown.record.id).options, ["Red", "Green"]);

  // The checkbox caption: "✎" opens the editor with the caption selected; Enter saves it.
  const pencil = checkbox.view.locator(".form-field-edit-label");
  assert.equal(await pencil.getAttribute("title"), "Edit label");
  await pencil.click();
  const labels = page.locator("#form-field-label-dialog");
  await labels.waitFor({ state: "visible" });
  assert.equal(await labels.locator("h2").textContent(), "Edit Checkbox Label");
  await page.keyboard.type("  I agree ");
  await page.keyboard.press("Enter");
  await labels.waitFor({ state: "hidden" });
  assert.equal(await checkbox.view.locator(".form-field-label").textContent(), "I agree");
  // Escape leaves a radio caption as it was.
  await radio.view.locator(".form-field-icon").dblclick();
  await labels.waitFor({ state: "visible" });
  assert.equal(await labels.locator("h2").textContent(), "Edit Radio Label");
  await page.keyboard.type("Maybe");
  await page.keyboard.press("Escape");
  await labels.waitFor({ state: "hidden" });
  boxes = await boxesOf(page);
  assert.deepEqual(
    boxes.map((box) => box.label ?? null),
    [null, "I agree", null, null, "Option", "Option"],
  );

  // Written: one AcroForm field per box, the two radio boxes one group with two widgets.
  const { file: written } = await downloadChecked(session, page, "form.pdf");
  const fields = await acroformFields(written);
  const named = (prefix) => fields.filter((field) => field.fullname.startsWith(prefix));
  assert.equal(named("text_p1_").length, 1, JSON.stringify(fields));
  assert.equal(named("text_p1_")[0].fieldtype, "/Tx");
  assert.equal(named("checkbox_p1_")[0].fieldtype, "/Btn");
  assert.deepEqual(named("dropdown_p1_")[0].choices, ["Red", "Green"]);
  assert.match(named("signature_p1_")[0].fullname, /^signature_p1_\d+_\d+_sig$/);
  assert.equal(named(parent.group).length, 2, "the radio group has two widgets");
  const writtenText = await pdfText(written);
  assert.match(writtenText, /I agree/);
  assert.match(writtenText, /Sign here/);
  assert.deepEqual(errors, []);

  // Opened again, the fields are in PDF.js's form layer: type a name and tick the box.
  const reopened = await openEditor(session);
  await chooseDocument(reopened.page, written, 1);
  const form = reopened.page;
  const nameInput = form.locator('.annotationLayer input[name^="text_p1_"]');
  await nameInput.waitFor({ state: "visible", timeout: 30_000 });
  await nameInput.fill("Ada Lovelace");
  await form.locator('.annotationLayer input[name^="checkbox_p1_"]').check();
  const dropdownName = named("dropdown_p1_")[0].fullname;

  // Inspect & Codes: the inspection shows the typed value; Download JSON saves it indented.
  await form.click("#document-tools-mode");
  const dialog = form.locator("#inspect-dialog");
  await dialog.waitFor({ state: "visible" });
  await dialog.getByText("Inspect Forms").click();
  await form.waitForFunction(() => document.querySelector(".inspect-status")?.textContent.startsWith("Found"));
  assert.equal(await dialog.locator(".inspect-status").textContent(), "Found 5 form fields.");
  const inspection = JSON.parse(await dialog.locator(".inspect-result").textContent());
  assert.equal(inspection.technology, "acroform");
  const typed = inspection.fields.find((field) => field.name.startsWith("text_p1_"));
  assert.equal(typed.value, "Ada Lovelace");
  const saving = form.waitForEvent("download");
  await dialog.getByText("Download JSON").click();
  const saved = await saving;
  assert.equal(saved.suggestedFilename(), "corvexpdf-form-inspection.json");
  const savedFile = path.join(session.files, "inspection.json");
  await saved.saveAs(savedFile);
  const savedText = await readFile(savedFile, "utf8");
  assert.equal(savedText, `${JSON.stringify(inspection, null, 2)}\n`);

  // Import Values: a known field is updated, an unknown one skipped.
  const valuesFile = path.join(session.files, "values.json");
  await writeFile(valuesFile, JSON.stringify({ [dropdownName]: "Green", zzz: "x" }));
  const choosing = form.waitForEvent("filechooser");
  await dialog.getByText("Import Values").click();
  await (await choosing).setFiles(valuesFile);
  await form.waitForFunction(() => document.querySelector(".inspect-status")?.textContent.startsWith("Updated"));
  assert.equal(await dialog.locator(".inspect-status").textContent(), "Updated 1 field. Save the PDF to persist them.");
  const imported = JSON.parse(await dialog.locator(".inspect-result").textContent());
  assert.deepEqual(imported, { updated: [dropdownName], skipped: [{ name: "zzz", reason: "unknown_field" }] });
  assert.equal(await form.evaluate((name) => window.formFields[name]?.value, dropdownName), "Green");
  await dialog.getByText("Done").click();

  // Flattened: no field is left; the typed, imported and caption texts are page text.
  await form.click("#download-menu-btn");
  await form.check("#download-menu-flatten input[type=checkbox]");
  await form.keyboard.press("Escape");
  const { file: flat } = await downloadChecked(session, form, "flat.pdf");
  assert.deepEqual(await acroformFields(flat), []);
  const flatText = await pdfText(flat);
  for (const expected of [/Ada Lovelace/, /Green/, /I agree/, /Application/]) assert.match(flatText, expected);
  assert.deepEqual(reopened.errors, []);
});

/** A one-page document whose form is XFA only: an AcroForm with an /XFA packet and no fields. */
function xfaOnlyPdf() {
  const content = "BT /F1 28 Tf 72 672 Td (Claim form) Tj ET";
  const xdp =
    '<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">' +
    '<subform name="form1" layout="tb"><pageSet><pageArea name="Page1"><contentArea x="0.25in" y="0.25in" w="8in" h="10.5in"/>' +
    '<medium stock="letter" short="8.5in" long="11in"/></pageArea></pageSet>' +
    '<field name="claimant" w="3in" h="0.3in"><ui><textEdit/></ui></field></subform></template></xdp:xdp>';
  return pdfFromObjects([
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 6 0 R >> >>",
    "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    `<< /Length ${xdp.length} >>\nstream\n${xdp}\nendstream`,
  ]);
}

test("an XFA document downloaded flattened becomes one page image per page, with no form left", async () => {
  const source = path.join(session.files, "claim.pdf");
  await writeFile(source, xfaOnlyPdf());
  const { page, errors } = await openEditor(session);
  await chooseDocument(page, source, 1);
  await page.click("#download-menu-btn");
  await page.check("#download-menu-flatten input[type=checkbox]");
  await page.keyboard.press("Escape");
  const { file, written } = await downloadChecked(session, page, "claim_flat.pdf");
  assert.equal(written.pages, 1);
  const { stdout: images } = await run("pdfimages", ["-list", file]);
  // One picture (a soft mask may come with it).
  const rows = images
    .trim()
    .split("\n")
    .slice(2)
    .filter((row) => row.trim().split(/\s+/)[2] === "image");
  assert.equal(rows.length, 1, images);
  // Drawn at twice the page's size in points.
  const [, , , width, height] = rows[0].trim().split(/\s+/);
  assert.deepEqual([Number(width), Number(height)], [1224, 1584]);
  assert.equal((await pdfText(file)).trim(), "", "the page is an image, without text");
  // ...and the image shows the page, not a blank sheet.
  const { stdout: grey } = await run("mutool", ["draw", "-q", "-r", "36", "-F", "pgm", "-o", "-", file], {
    encoding: "buffer",
  });
  const pixels = grey.subarray(grey.length - 306 * 396);
  assert.ok(pixels.filter((value) => value < 128).length > 50, "dark pixels where the page had ink");
  const { stdout: json } = await run("qpdf", ["--json", "--json-key=acroform", file]);
  assert.equal(JSON.parse(json).acroform.hasacroform, false);
  assert.deepEqual(errors, []);
});
