'use strict';

// The pieces of a torrent drawn on a canvas: missing, being downloaded or
// there. Many pieces share a pixel column; the column shows the state most
// of them have, downloading winning over missing.
window.fwh = window.fwh || {};

fwh.PiecesBar = class {
    static COLORS = {have: '#2f6fd6', downloading: '#3cb043', missing: '#eeeeee'};

    constructor() {
        this.element = document.createElement('canvas');
        this.element.className = 'piecesBar';
        this.element.height = 16;
        this.pieces = [];
        window.addEventListener('resize', () => this.draw());
    }

    // states: one number per piece, 0 missing, 1 downloading, 2 there
    setPieces(states) {
        this.pieces = Array.isArray(states) ? states : [];
        this.draw();
    }

    clear() {
        this.setPieces([]);
    }

    draw() {
        const canvas = this.element;
        const width = Math.max(1, Math.floor(canvas.clientWidth || 600));
        canvas.width = width;
        const context = canvas.getContext('2d');
        context.fillStyle = fwh.PiecesBar.COLORS.missing;
        context.fillRect(0, 0, width, canvas.height);
        const count = this.pieces.length;
        if (count === 0)
            return;
        const perPixel = count / width;
        for (let x = 0; x < width; ++x) {
            const from = Math.floor(x * perPixel);
            const to = Math.max(from + 1, Math.floor((x + 1) * perPixel));
            let have = 0;
            let downloading = 0;
            for (let i = from; (i < to) && (i < count); ++i) {
                if (this.pieces[i] === 2)
                    ++have;
                else if (this.pieces[i] === 1)
                    ++downloading;
            }
            const total = Math.min(to, count) - from;
            if (total <= 0)
                continue;
            let color = null;
            if (downloading > 0)
                color = fwh.PiecesBar.COLORS.downloading;
            else if ((have * 2) >= total)
                color = fwh.PiecesBar.COLORS.have;
            if (color) {
                context.fillStyle = color;
                context.fillRect(x, 0, 1, canvas.height);
            }
        }
    }
};
