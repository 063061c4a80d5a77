// What the page and panel-host must agree on (protocol.md): the paths it
// serves, the limits it enforces and the layout of its binary frames.
// Plain `export const` lines only, so it can be written from the server's own.

export const SOCKET_PATH = '/ws';
export const PANEL_PICTURE_PATH = '/panel.png';

export const MESSAGE_LIMIT = 65536;

export const RATE_MIN = 1;
export const RATE_MAX = 120;
export const RATE_DEFAULT = 18;

export const UNCATALOGUED_MIN = -1e6;
export const UNCATALOGUED_MAX = 1e6;

export const FRAME_HEADER_SIZE = 16;
export const FRAME_KIND_GAUGE = 1;
export const FRAME_KIND_CLIP = 2;
export const FRAME_KIND_OFFSET = 0;
export const FRAME_GAUGE_OFFSET = 1;
export const FRAME_WIDTH_OFFSET = 4;
export const FRAME_HEIGHT_OFFSET = 8;
export const FRAME_CYCLE_OFFSET = 12;
export const FRAME_PART_COUNT_OFFSET = 16;
export const FRAME_PARTS_OFFSET = 20;

export const PART_HEADER_SIZE = 16;
export const PART_X_OFFSET = 0;
export const PART_Y_OFFSET = 4;
export const PART_WIDTH_OFFSET = 8;
export const PART_HEIGHT_OFFSET = 12;
export const PART_PIXEL_SIZE = 4;
