'use strict';

// Rich text from feeds shown as rich text: only plain formatting and web
// links survive. The markup is parsed in an inert document (nothing in it
// runs or loads), then rebuilt element by element from an allow list with
// no attributes but a checked link target.
window.fwh = window.fwh || {};

fwh.sanitizer = (() => {
    const KEPT = new Set(['A', 'B', 'BLOCKQUOTE', 'BR', 'CODE', 'DD', 'DL', 'DT', 'EM', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6'
        , 'HR', 'I', 'LI', 'OL', 'P', 'PRE', 'S', 'SMALL', 'STRONG', 'SUB', 'SUP', 'TABLE', 'TBODY', 'TD', 'TH', 'THEAD'
        , 'TR', 'U', 'UL']);
    // dropped with everything inside them
    const DROPPED = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET', 'NOSCRIPT'
        , 'TEMPLATE', 'SVG', 'MATH', 'TEXTAREA', 'SELECT', 'BUTTON', 'INPUT', 'FORM', 'LINK', 'META', 'BASE', 'HEAD'
        , 'TITLE', 'AUDIO', 'VIDEO', 'SOURCE', 'TRACK', 'CANVAS', 'MAP', 'IMG', 'PICTURE']);
    const MAX_DEPTH = 64;

    const copyChildren = (from, to, doc, depth) => {
        for (const node of Array.from(from.childNodes))
            copyNode(node, to, doc, depth);
    };

    const copyNode = (node, to, doc, depth) => {
        if (node.nodeType === Node.TEXT_NODE) {
            to.appendChild(doc.createTextNode(node.nodeValue));
            return;
        }
        if (node.nodeType !== Node.ELEMENT_NODE)
            return;     // comments, processing instructions
        const tag = node.tagName.toUpperCase();
        if (DROPPED.has(tag))
            return;
        if (!KEPT.has(tag) || (depth >= MAX_DEPTH)) {
            // unknown wrappers (div, span, font, ...) give their text only
            copyChildren(node, to, doc, depth + 1);
            return;
        }
        if (tag === 'A') {
            const href = (node.getAttribute('href') || '').trim();
            if (!/^https?:\/\//i.test(href)) {
                // not a web link: its text without the link
                copyChildren(node, to, doc, depth + 1);
                return;
            }
            const anchor = doc.createElement('a');
            anchor.href = href;
            anchor.target = '_blank';
            anchor.rel = 'noopener noreferrer';
            copyChildren(node, anchor, doc, depth + 1);
            to.appendChild(anchor);
            return;
        }
        const element = doc.createElement(tag.toLowerCase());
        copyChildren(node, element, doc, depth + 1);
        to.appendChild(element);
    };

    // A fragment of doc holding the safe form of html.
    const sanitize = (html, doc) => {
        const target = doc || document;
        const fragment = target.createDocumentFragment();
        const parsed = new DOMParser().parseFromString(String(html || ''), 'text/html');
        copyChildren(parsed.body, fragment, target, 0);
        return fragment;
    };

    return {sanitize};
})();
