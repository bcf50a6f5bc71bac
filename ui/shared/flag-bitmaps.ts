// WebKit without compositing (the application on a desktop without a GPU, or
// under a virtual X server) draws an SVG background from its paths at every
// paint: a screen of flag chips then takes longer to paint than a frame. Each
// flag is drawn once into a bitmap, which then stands in for its picture.

/** Bitmap pixels per CSS pixel of the largest flag shown (20 × 15 px). */
const SCALE = 3;
const WIDTH = 20 * SCALE;
const HEIGHT = 15 * SCALE;

/** The rules that give each flag its picture (`.fi-xx`), in every style sheet of the page. */
function flagRules(): CSSStyleRule[] {
  const rules: CSSStyleRule[] = [];
  const visit = (list: CSSRuleList): void => {
    for (const rule of list) {
      if (rule instanceof CSSImportRule && rule.styleSheet) visit(rule.styleSheet.cssRules);
      else if (rule instanceof CSSStyleRule && /^\.fi-[a-z]{2}$/.test(rule.selectorText)) rules.push(rule);
    }
  };
  for (const sheet of document.styleSheets) visit(sheet.cssRules);
  return rules;
}

async function bitmapOf(url: string): Promise<string> {
  const image = new Image();
  image.src = url;
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  canvas.getContext("2d")!.drawImage(image, 0, 0, WIDTH, HEIGHT);
  return canvas.toDataURL("image/png");
}

/** Gives every flag a bitmap of its picture, one flag at a time; a flag that cannot be drawn keeps its picture. */
export async function flagsAsBitmaps(): Promise<void> {
  for (const rule of flagRules()) {
    const url = /^url\("?([^")]*)"?\)$/.exec(rule.style.backgroundImage)?.[1];
    if (!url || url.startsWith("data:image/png")) continue;
    try {
      const bitmap = await bitmapOf(new URL(url, rule.parentStyleSheet?.href ?? document.baseURI).href);
      rule.style.backgroundImage = `url("${bitmap}")`;
    } catch {
      // an image the canvas may not read back, or one that does not decode: the picture stays
    }
  }
}
