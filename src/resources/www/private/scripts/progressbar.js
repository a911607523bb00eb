'use strict';

// A progress bar element with its percentage as text.
window.fwh = window.fwh || {};

fwh.ProgressBar = class {
    constructor() {
        this.element = document.createElement('div');
        this.element.className = 'progressBar';
        this.element.setAttribute('role', 'progressbar');
        this.element.setAttribute('aria-valuemin', '0');
        this.element.setAttribute('aria-valuemax', '100');
        this.fill = document.createElement('div');
        this.fill.className = 'progressBarFill';
        this.label = document.createElement('span');
        this.label.className = 'progressBarText';
        this.element.append(this.fill, this.label);
        this.setValue(0);
    }

    // value: 0 to 1; anything else shows as empty
    setValue(value) {
        const ratio = ((typeof value === 'number') && (value >= 0)) ? Math.min(1, value) : 0;
        const percent = Math.floor(ratio * 1000) / 10;
        this.fill.style.width = percent + '%';
        this.label.textContent = percent.toFixed(1) + '%';
        this.element.setAttribute('aria-valuenow', String(percent));
    }
};
