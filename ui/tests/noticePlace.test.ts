import { describe, expect, it } from 'vitest';
import { CARET_MARGIN, placeNotices, type Box, type NoticePlace, type NoticeRoom } from '../src/shell/noticePlace';

// The window at 1024 x 700 as the program lays it out (CSS px): at 100 % and at 150 % (682 x 466), with the
// score's keyboard open, a line being written and the update card at the foot of the sidebar.
const card100: Box = { left: 736, top: 550, right: 1008, bottom: 684 };
const at100: NoticeRoom = {
  width: 1024, height: 700, editor: { left: 0, right: 720 }, sidebar: { left: 720, right: 1024, top: 46 }, floor: 573,
  cards: [card100], writing: { paper: { top: 212, bottom: 573 }, line: 157 }, stack: 50, column: 'editor', asideRefused: false,
};
const card150: Box = { left: 395, top: 317, right: 667, bottom: 451 };
const at150: NoticeRoom = {
  width: 682, height: 466, editor: { left: 0, right: 379 }, sidebar: { left: 379, right: 683, top: 109 }, floor: 317,
  cards: [card150], writing: { paper: { top: 157, bottom: 317 }, line: 157 }, stack: 49, column: 'editor', asideRefused: false,
};

/** The stack's box in the window. */
function boxOf(room: NoticeRoom, at: NoticePlace): Box {
  return { left: at.left, right: room.width - at.right, bottom: room.height - at.bottom, top: room.height - at.bottom - room.stack };
}
const meets = (a: Box, b: Box) => a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;

describe('where the floating notices stand', () => {
  it.each<[string, NoticeRoom, Partial<NoticePlace>]>([
    ['over the foot of the editor, above the keyboard, with nothing written', { ...at100, writing: null },
      { column: 'editor', left: 16, right: 1024 - 704, bottom: 700 - 573 + 12, cover: 0 }],
    ['at the window\'s foot without the keyboard', { ...at100, writing: null, floor: 700 }, { column: 'editor', bottom: 12 }],
    ['with a line written on a tall paper: where they are, the paper scrolling the line out from under them', at100,
      { column: 'editor', bottom: 139, cover: 573 - (700 - 139 - 50 - 8) }],
    ['with a line written on a paper too short to hold it above them: over the sidebar\'s foot, above the card', at150,
      { column: 'sidebar', left: 379 + 16, right: 682 - 667, bottom: 466 - 317 + 8, cover: 0 }],
    ['on a short paper and without a card: at the sidebar\'s foot', { ...at150, cards: [] }, { column: 'sidebar', bottom: 12 }],
    ['on a short paper in a window without the sidebar: where they are, covering what they must', { ...at150, sidebar: null },
      { column: 'editor', cover: 317 - (466 - 161 - 49 - 8) }],
    ['too tall for the sidebar\'s foot as well: in the editor\'s column', { ...at150, stack: 210 }, { column: 'editor', asideRefused: false }],
  ])('%s', (_, room, expected) => {
    const at = placeNotices(room);
    expect(at).toMatchObject(expected);
    const box = boxOf(room, at);
    for (const card of room.cards) expect(meets(box, card), 'over a card').toBe(false);
    if (at.column === 'editor') expect(box.bottom).toBeLessThanOrEqual(room.floor);
  });

  it('leaves the line with the caret\'s margins room above them where they cover the paper', () => {
    const at = placeNotices(at100);
    const box = boxOf(at100, at);
    expect(at.cover).toBeGreaterThan(0);
    // The paper shown above them (less the gap) holds the line; scrolled by the cover, the paper reaches it.
    expect(box.top - 8 - at100.writing!.paper.top).toBeGreaterThanOrEqual(at100.writing!.line + 2 * CARET_MARGIN);
    expect(at100.writing!.paper.bottom - at.cover).toBe(box.top - 8);
  });

  it('steps over a card only where it would meet it, and over the next one it then meets', () => {
    const low: Box = { left: 100, top: 500, right: 300, bottom: 560 };
    const beside: Box = { left: 730, top: 400, right: 1000, bottom: 690 };
    const high: Box = { left: 100, top: 200, right: 300, bottom: 250 };
    const next: Box = { left: 400, top: 460, right: 600, bottom: 495 };
    const room = { ...at100, writing: null, cards: [high, beside, low, next] };
    const at = placeNotices(room);
    // Above the low card (top 500), which brings it down onto the next (460-495): above that one too.
    expect(at.bottom).toBe(700 - 460 + 8);
    const box = boxOf(room, at);
    for (const card of room.cards) expect(meets(box, card)).toBe(false);
  });

  it('a stack that wraps too tall in the sidebar goes back to the editor\'s column and stays there', () => {
    // Measured in the editor's column it would fit the sidebar's foot (109 to 309): it goes there.
    const first = placeNotices({ ...at150, stack: 180 });
    expect(first).toMatchObject({ column: 'sidebar', asideRefused: false });
    // There, narrower, it wraps to 220 px: too tall, back to the editor's column, the refusal kept.
    const second = placeNotices({ ...at150, stack: 220, column: 'sidebar' });
    expect(second).toMatchObject({ column: 'editor', asideRefused: true });
    // Measured in the editor's column again (180 px) it fits once more, but the refusal holds: no flip back.
    const third = placeNotices({ ...at150, stack: 180, column: 'editor', asideRefused: second.asideRefused });
    expect(third).toMatchObject({ column: 'editor', asideRefused: true });
    expect(third.cover).toBeGreaterThan(0);
    // Forgotten (the notices or the window changed), the sidebar is tried again.
    expect(placeNotices({ ...at150, stack: 180, asideRefused: false }).column).toBe('sidebar');
  });
});
