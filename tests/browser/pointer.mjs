// Pointer and zoom steps the browser tests take the way a user would: mouse drags in small steps,
// the middle of what is on screen, the zoom buttons.

/**
 * Drags with the mouse from one point to another in five steps.
 * @param {import("playwright-core").Page} page
 * @param {{x: number, y: number}} from
 * @param {{x: number, y: number}} to
 */
export async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let step = 1; step <= 5; step += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / 5, from.y + ((to.y - from.y) * step) / 5);
  }
  await page.mouse.up();
}

/**
 * @param {import("playwright-core").Locator} locator
 * @returns {Promise<{x: number, y: number}>} the middle of its box on screen
 */
export async function centreOf(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * Clicks the zoom-in button until the zoom shows `percent`.
 * @param {import("playwright-core").Page} page
 * @param {number} percent above the current zoom
 */
export async function zoomTo(page, percent) {
  while ((await page.textContent("#zoom-level")) !== `${percent}%`) await page.click("#zoom-in-btn");
  await page.waitForFunction((shown) => window.currentZoom === shown / 100, percent);
}
