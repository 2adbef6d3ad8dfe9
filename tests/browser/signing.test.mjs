// In-editor signing end to end (harness.mjs: a real `corvex serve` and Debian's Chromium driven by
// Playwright): the document signed through the download menu's "Sign & Download" dialog with the
// browser's own crypto service and object database; the downloaded file checked by poppler's
// pdfsig (valid, whole file signed), by OpenSSL (the certificate), and by the editor's own
// "Verify Signatures"; the credentials reused for the same name and replaced for another; the
// stored private key refused by the crypto service when asked to export it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { inspectPdf, writeTextPdf } from "../fixtures/make_pdf.mjs";
import { signatureOf, signerCertificate } from "../fixtures/pdf_signatures.mjs";
import { chooseDocument, openEditor, startBrowserSession } from "./harness.mjs";

const run = promisify(execFile);

const VALID_SENTENCE = "All discovered signatures passed integrity checks.";
const INVALID_SENTENCE = "One or more signatures are absent or invalid.";

let session;
let fixture;

before(async () => {
  session = await startBrowserSession();
  fixture = await writeTextPdf(path.join(session.files, "contract.pdf"), ["Signing test, page one", "Page two"]);
});

after(async () => {
  await session?.close();
});

/** pdfsig's report of a file: its text, whether it passed, and the signed ranges it names. */
async function pdfsig(file) {
  const result = await run("pdfsig", [file]).then(
    ({ stdout }) => stdout,
    (error) => `${error.stdout}${error.stderr}`,
  );
  return result;
}

/** Opens the download menu and the signing dialog from its entry. */
async function openSignDialog(page) {
  await page.click("#download-menu-btn");
  await page.click("#sign-download-btn");
  const dialog = page.locator("#digital-sign-modal");
  await dialog.waitFor({ state: "visible" });
  return dialog;
}

/** Signs through the dialog and saves the download; returns the file's path and bytes. */
async function signThroughDialog(page, { name, reason = "", location = "" }, target) {
  const dialog = await openSignDialog(page);
  await dialog.locator("#sign-name-input").fill(name);
  await dialog.locator("#sign-reason-input").fill(reason);
  await dialog.locator("#sign-location-input").fill(location);
  const downloading = page.waitForEvent("download", { timeout: 60_000 });
  await dialog.locator("#sign-confirm-btn").click();
  const download = await downloading;
  const file = path.join(session.files, target);
  await download.saveAs(file);
  await page.waitForFunction(() => document.querySelector("#sign-status")?.textContent === "Signed PDF downloaded!");
  assert.equal(await dialog.locator("#sign-status").getAttribute("class"), "sign-status sign-status-success");
  // The dialog closes by itself a moment later.
  await dialog.waitFor({ state: "hidden", timeout: 5000 });
  return { file, bytes: await readFile(file), suggested: download.suggestedFilename() };
}

/** Runs "Verify Signatures" in the Inspect & Codes dialog; returns the status, its kind and the report. */
async function verifyInDialog(page) {
  await page.click("#document-tools-mode");
  const dialog = page.locator("#inspect-dialog");
  await dialog.getByText("Verify Signatures").click();
  await page.waitForFunction(
    (sentences) => sentences.includes(document.querySelector(".inspect-status")?.textContent),
    [VALID_SENTENCE, INVALID_SENTENCE],
  );
  const status = await dialog.locator(".inspect-status").textContent();
  const kind = await dialog.locator(".inspect-status").getAttribute("class");
  const report = JSON.parse(await dialog.locator(".inspect-result").textContent());
  return { dialog, status, kind, report };
}

describe("signing in the browser", () => {
  let page;
  let first;

  before(async () => {
    ({ page } = await openEditor(session));
    await chooseDocument(page, fixture, 2);
  });

  test("the dialog's texts, its name check and its reset on Cancel, × and the backdrop", async () => {
    const dialog = await openSignDialog(page);
    assert.equal(await dialog.locator("h2").textContent(), "Sign PDF Digitally");
    const labels = await dialog.locator("label").allTextContents();
    assert.deepEqual(labels, ["Your Name", "Reason (optional)", "Location (optional)"]);
    assert.equal(
      await dialog.locator(".sign-hint").textContent(),
      "A self-signed certificate will be generated with this name",
    );
    assert.equal(await dialog.locator("#sign-confirm-btn").textContent(), "Sign & Download");
    await dialog.locator("#sign-name-input").fill("   ");
    assert.ok(await dialog.locator("#sign-confirm-btn").isDisabled(), "a blank name keeps the button off");
    await dialog.locator("#sign-name-input").fill("Kept Name");
    assert.ok(await dialog.locator("#sign-confirm-btn").isEnabled());

    const closers = [
      ["Cancel", () => dialog.locator(".sign-cancel").click()],
      ["×", () => dialog.locator(".sign-modal-close").click()],
      ["the backdrop", () => page.mouse.click(5, 890)],
    ];
    for (const [closer, close] of closers) {
      await dialog.locator("#sign-reason-input").fill("Some reason");
      await dialog.locator("#sign-location-input").fill("Some place");
      await close();
      await dialog.waitFor({ state: "hidden" });
      await openSignDialog(page);
      assert.equal(await dialog.locator("#sign-reason-input").inputValue(), "", `${closer} clears the reason`);
      assert.equal(await dialog.locator("#sign-location-input").inputValue(), "", `${closer} clears the location`);
      assert.equal(await dialog.locator("#sign-name-input").inputValue(), "Kept Name", `${closer} keeps the name`);
      assert.ok(await dialog.locator("#sign-status").isHidden(), `${closer} hides the status`);
    }
    await dialog.locator(".sign-cancel").click();
  });

  test("the signed download is valid for pdfsig over the whole file and for Verify Signatures", async () => {
    first = await signThroughDialog(
      page,
      { name: "  Ada Lovelace  ", reason: "Approval", location: "Berlin" },
      "first.pdf",
    );
    assert.equal(first.suggested, "contract_signed.pdf");
    assert.equal(await page.evaluate(() => localStorage.getItem("corvexpdf_signer_name")), "Ada Lovelace");

    const written = await inspectPdf(first.file);
    assert.ok(written.checked, written.checkOutput);
    assert.deepEqual(written.texts, ["Signing test, page one", "Page two"]);

    const report = await pdfsig(first.file);
    assert.match(report, /Signature Validation: Signature is Valid\./);
    assert.match(report, /Total document signed/);
    assert.match(report, /Signer Certificate Common Name: Ada Lovelace/);
    assert.match(report, /Signing Hash Algorithm: SHA-256/);
    assert.match(report, /Signature Type: adbe\.pkcs7\.detached/);
    const { byteRange, text } = signatureOf(first.bytes);
    assert.equal(byteRange[2] + byteRange[3], first.bytes.length, "the second range ends at the end of the file");
    assert.equal(text[byteRange[1]], "<");
    assert.equal(text[byteRange[2] - 1], ">");
    assert.match(text, /\/Reason\s*\(Approval\)/);
    assert.match(text, /\/Location\s*\(Berlin\)/);
    assert.match(text, /\/Name\s*\(Ada Lovelace\)/);
    assert.match(text, /\/M\s*\(D:\d{14}[+-]\d{2}'\d{2}'\)/);
    assert.equal((await signerCertificate(first.bytes)).subject, "O=CorvexPDF,CN=Ada Lovelace");

    // The editor's own check of the signed file, opened as a new document.
    const { page: reader } = await openEditor(session);
    await chooseDocument(reader, first.file, 2);
    const { dialog, status, kind, report: verified } = await verifyInDialog(reader);
    assert.equal(status, VALID_SENTENCE);
    assert.equal(kind, "inspect-status inspect-status-success");
    assert.equal(verified.allValid, true);
    assert.equal(verified.signatures.length, 1);
    const [signature] = verified.signatures;
    assert.deepEqual(signature.byteRange, byteRange);
    assert.equal(signature.integrityValid, true);
    assert.equal(signature.trusted, null);
    assert.equal(signature.coversWholeFile, true);
    assert.equal(signature.signer, "Ada Lovelace");
    assert.equal(signature.certificate.subject, "2.5.4.3=Ada Lovelace, 2.5.4.10=CorvexPDF");
    assert.equal(signature.certificate.issuer, signature.certificate.subject);
    assert.deepEqual(signature.errors, []);
    assert.ok(
      verified.warnings.includes(
        "Integrity was checked locally; certificate trust was not established without an explicit trust store.",
      ),
    );

    const saving = reader.waitForEvent("download");
    await dialog.getByText("Download JSON").click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "corvexpdf-signature-report.json");
    const savedFile = path.join(session.files, "report.json");
    await saved.saveAs(savedFile);
    assert.equal(await readFile(savedFile, "utf8"), `${JSON.stringify(verified, null, 2)}\n`);
    await reader.close();
  });

  test("one changed byte inside either signed range breaks the signature for pdfsig and for the editor", async () => {
    const { byteRange, text } = signatureOf(first.bytes);
    const places = [
      { name: "the header's binary comment, in the first range", at: text.indexOf("\n%") + 2, range: 0 },
      { name: "the reason, in the second range", at: text.indexOf("Approval") + 4, range: 1 },
    ];
    for (const { name, at, range } of places) {
      const inRange = range === 0 ? at > 0 && at < byteRange[1] : at >= byteRange[2];
      assert.ok(inRange, `${name}: ${at} in ${byteRange}`);
      const damaged = Buffer.from(first.bytes);
      damaged[at] ^= 0x01;
      const file = path.join(session.files, `damaged-${range}.pdf`);
      await writeFile(file, damaged);
      assert.doesNotMatch(await pdfsig(file), /Signature is Valid/, name);
      const report = await page.evaluate((bytes) => window.verifyPdfSignatures(new Uint8Array(bytes)), [...damaged]);
      assert.equal(report.allValid, false, name);
      assert.equal(report.signatures.length, 1, name);
      assert.equal(report.signatures[0].integrityValid, false, name);
    }
    const intact = await page.evaluate((bytes) => window.verifyPdfSignatures(new Uint8Array(bytes)), [...first.bytes]);
    assert.equal(intact.allValid, true);
  });

  test("signing again under the same name reuses the certificate; another name makes a new one", async () => {
    const again = await signThroughDialog(page, { name: "Ada Lovelace" }, "again.pdf");
    const other = await signThroughDialog(page, { name: "Grace Hopper" }, "other.pdf");
    const certificates = {
      first: await signerCertificate(first.bytes),
      again: await signerCertificate(again.bytes),
      other: await signerCertificate(other.bytes),
    };
    assert.equal(certificates.again.serial, certificates.first.serial);
    assert.notEqual(certificates.other.serial, certificates.first.serial);
    assert.equal(certificates.other.subject, "O=CorvexPDF,CN=Grace Hopper");
    assert.ok(certificates.first.serial.length >= 30, `a random 16-byte serial: ${certificates.first.serial}`);
    // An empty reason writes the default one; an empty location an empty string.
    const { text } = signatureOf(again.bytes);
    assert.match(text, /\/Reason\s*\(Signed with CorvexPDF\)/);
    assert.match(text, /\/Location\s*\(\)/);
    for (const signed of [again, other])
      assert.match(await pdfsig(signed.file), /Signature Validation: Signature is Valid\./);
    assert.equal(await page.evaluate(() => localStorage.getItem("corvexpdf_signing_name")), "Grace Hopper");
  });

  test("the stored private key is a key object the crypto service refuses to export", async () => {
    const outcome = await page.evaluate(async () => {
      const db = await new Promise((resolve, reject) => {
        const request = indexedDB.open("corvexpdf-signing", 1);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const record = await new Promise((resolve, reject) => {
        const request = db.transaction("keys").objectStore("keys").get("default-signing-key");
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      const count = await new Promise((resolve) => {
        const request = db.transaction("keys").objectStore("keys").count();
        request.onsuccess = () => resolve(request.result);
      });
      db.close();
      const key = record.key;
      const refusals = [];
      for (const format of ["pkcs8", "jwk"]) {
        refusals.push(
          await crypto.subtle.exportKey(format, key).then(
            () => `${format} exported`,
            (error) => error.name,
          ),
        );
      }
      return {
        count,
        id: record.id,
        isKey: key instanceof CryptoKey,
        type: key.type,
        extractable: key.extractable,
        algorithm: key.algorithm.name,
        refusals,
        storedKeyEntry: localStorage.getItem("corvexpdf_signing_key"),
      };
    });
    assert.deepEqual(outcome, {
      count: 1,
      id: "default-signing-key",
      isKey: true,
      type: "private",
      extractable: false,
      algorithm: "RSASSA-PKCS1-v1_5",
      refusals: ["InvalidAccessError", "InvalidAccessError"],
      storedKeyEntry: null,
    });
  });

  test("Verify Signatures on an unsigned document reports that none were found", async () => {
    const { dialog, status, kind, report } = await verifyInDialog(page);
    assert.equal(status, INVALID_SENTENCE);
    assert.equal(kind, "inspect-status inspect-status-error");
    assert.deepEqual(report.signatures, []);
    assert.equal(report.allValid, false);
    assert.deepEqual(report.warnings, ["No PDF signatures were found in the input document."]);
    await dialog.getByText("Done").click();
  });
});
