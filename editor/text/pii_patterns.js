/**
 * The fixed patterns of the sensitive-data scan, the category built from terms the user types, and
 * the Luhn check that tells a card number from any other run of digits.
 *
 * A category has a label, one `regex` or a list of `patterns` ({regex, group}: the capture group
 * that holds the sensitive part, when the pattern also matches a label such as "SSN:"), and an
 * optional `validate` test on the sensitive text. Every pattern is global, so one run finds every
 * match of a page's text.
 */

/**
 * @typedef {object} PiiPattern
 * @property {RegExp} regex global
 * @property {number} [group] the capture group holding the sensitive text
 */
/**
 * @typedef {object} PiiCategory
 * @property {string} label
 * @property {RegExp} [regex] global; the category's one pattern
 * @property {PiiPattern[]} [patterns] the category's patterns, when it has several
 * @property {(text: string) => boolean} [validate] whether a sensitive text really belongs to the category
 */

/**
 * From the last digit backwards every second digit is doubled (less 9 above 9); the number passes
 * when the sum of the digits is a multiple of 10.
 * @param {string} digits only the characters 0-9
 * @returns {boolean}
 */
export function passesLuhnCheck(digits) {
  let sum = 0;
  for (let index = 0; index < digits.length; index += 1) {
    let digit = Number(digits[digits.length - 1 - index]);
    if (index % 2 === 1) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return sum % 10 === 0;
}

/** @param {string} text @returns {boolean} */
function isCardNumber(text) {
  const digits = text.replace(/\D/g, "");
  return digits.length >= 13 && digits.length <= 19 && passesLuhnCheck(digits);
}

/** A phone number or a bare year after an account label is not an account number. */
function isAccountNumber(/** @type {string} */ text) {
  return !/^\d{3}-\d{3}-\d{4}$/.test(text) && !/^(?:19|20)\d{2}$/.test(text);
}

/** @type {Readonly<Record<string, PiiCategory>>} in the order the scan offers them */
export const DETERMINISTIC_PII_CATEGORIES = Object.freeze({
  email: {
    label: "Email",
    regex: new RegExp(String.raw`\b[A-Z0-9._%+-]+@(?:[A-Z0-9-]+\.)+[A-Z]{2,6}\b`, "gi"),
  },
  phone: {
    label: "Phone",
    regex: new RegExp(String.raw`(?<!\d)(?:\+?1[\s.\-]?)?(?:\(\d{3}\)|\d{3})[\s.\-]?\d{3}[\s.\-]?\d{4}(?!\d)`, "g"),
  },
  ssn: {
    label: "SSN",
    patterns: [
      // A full or partly masked number: 123-45-6789, ***-**-1234, XXX-XX-1234.
      {
        regex: new RegExp(
          String.raw`(?<![\w*•])(?:\d{3}|\*{3}|[Xx]{3}|•{3})-(?:\d{2}|\*{2}|[Xx]{2}|•{2})-\d{4}\b`,
          "g",
        ),
      },
      // A labelled number, dashes optional: "SSN: 123456789".
      {
        regex: new RegExp(
          String.raw`\b(?:SSN|TIN|Social\s+Security(?:\s+(?:Number|No\.?|#))?|Taxpayer\s+ID(?:entification)?(?:\s+(?:Number|No\.?))?)\s*[:#]?\s*((?:\d|\*|X|•){3}[- ]?(?:\d|\*|X|•){2}[- ]?\d{4})\b`,
          "gi",
        ),
        group: 1,
      },
    ],
  },
  ein: {
    label: "EIN",
    regex: new RegExp(String.raw`\b\d{2}-\d{7}\b`, "g"),
  },
  creditCard: {
    label: "Credit Card",
    regex: new RegExp(String.raw`\b(?:\d[ -]*?){13,19}\b`, "g"),
    validate: isCardNumber,
  },
  accountNumber: {
    label: "Account Number",
    patterns: [
      // Brokerage-style numbers: A12-345678, A12-345678-9, 123-456789.
      { regex: new RegExp(String.raw`\b(?:[A-Z]\d{2}-\d{6}(?:-\d)?|\d{3}-\d{6})\b`, "g") },
      // The number after an account, policy, member or loan label.
      {
        regex: new RegExp(
          String.raw`\b(?:Account|Acct|Policy|Member|Loan)\.?\s*(?:Number|Num\.?|No\.?|#|ID)?\s*[:#]?\s*(?:ending\s+in\s+)?((?=[A-Z0-9*•-]*\d)[A-Z0-9*•][A-Z0-9*•-]{2,22}[A-Z0-9])\b`,
          "gi",
        ),
        group: 1,
      },
    ],
    validate: isAccountNumber,
  },
  ipv4: {
    label: "IPv4",
    regex: new RegExp(String.raw`\b(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}\b`, "g"),
  },
  date: {
    label: "Date",
    regex: new RegExp(
      String.raw`\b(?:\d{1,2}[\/\-]\d{1,2}[\/\-]\d{2,4}|\d{4}-\d{2}-\d{2}|(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec|January|February|March|April|June|July|August|September|October|November|December)\s+\d{1,2},\s+\d{4})\b`,
      "gi",
    ),
  },
});

/**
 * @param {PiiCategory} category
 * @returns {PiiPattern[]} the category's patterns, one-pattern categories included
 */
export function patternsOf(category) {
  if (category.patterns) return category.patterns;
  return category.regex ? [{ regex: category.regex }] : [];
}

/** @param {string} text @returns {string} the text as a literal piece of a pattern */
function escapeForPattern(text) {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

/**
 * A category that finds the given terms literally, ignoring case; longer terms come first so that
 * "John W. Doe" is found whole rather than as "John".
 * @param {string[]} terms
 * @param {string} [label]
 * @returns {PiiCategory | null} null when no term is left after trimming
 */
export function buildCustomPiiCategory(terms, label = "Custom") {
  const unique = [...new Set(terms.map((term) => term.trim()).filter((term) => term !== ""))];
  if (unique.length === 0) return null;
  unique.sort((a, b) => b.length - a.length);
  return { label, regex: new RegExp(unique.map(escapeForPattern).join("|"), "gi") };
}
