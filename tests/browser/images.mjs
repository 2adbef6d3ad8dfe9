// Pixel measurements of PNG images, decoded by the browser itself in a blank page.

/**
 * For each PNG, the bounding box and pixel count of the pixels each named test accepts.
 * @param {import("playwright-core").BrowserContext} context
 * @param {Buffer[]} pngs
 * @param {Record<string, string>} tests name → body of a function (r, g, b) returning a boolean
 * @returns {Promise<{width: number, height: number, ink: Record<string, {count: number,
 *   box: {left: number, top: number, right: number, bottom: number} | null}>}[]>}
 */
export async function measureInk(context, pngs, tests) {
  const page = await context.newPage();
  try {
    return await page.evaluate(
      async ({ images, tests }) => {
        const predicates = Object.entries(tests).map(([name, body]) => [name, new Function("r", "g", "b", body)]);
        const results = [];
        for (const base64 of images) {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext("2d");
          context.drawImage(bitmap, 0, 0);
          const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
          const ink = Object.fromEntries(predicates.map(([name]) => [name, { count: 0, box: null }]));
          for (let y = 0; y < bitmap.height; y += 1) {
            for (let x = 0; x < bitmap.width; x += 1) {
              const i = 4 * (y * bitmap.width + x);
              for (const [name, accepts] of predicates) {
                if (!accepts(data[i], data[i + 1], data[i + 2])) continue;
                const entry = ink[name];
                entry.count += 1;
                entry.box ??= { left: x, top: y, right: x, bottom: y };
                entry.box.left = Math.min(entry.box.left, x);
                entry.box.right = Math.max(entry.box.right, x);
                entry.box.top = Math.min(entry.box.top, y);
                entry.box.bottom = Math.max(entry.box.bottom, y);
              }
            }
          }
          results.push({ width: bitmap.width, height: bitmap.height, ink });
        }
        return results;
      },
      { images: pngs.map((png) => png.toString("base64")), tests },
    );
  } finally {
    await page.close();
  }
}
