'use strict';

// The options window (views/preferences.html). Every control names its key
// of the preference record in data-pref; the window remembers what it
// showed after loading and, on Save, sends only the keys whose controls
// changed, in one app/setPreferences call. Keys that the server reads only
// together (data-group) travel together.
(() => {
    const PASSWORD_SET_HINT = 'FWH_TR(A password is set: leave empty to keep it)FWH_TR[CONTEXT=OptionsDialog]';
    const ENTER_NUMBER = 'FWH_TR(%1: enter a number)FWH_TR[CONTEXT=OptionsDialog]';
    const ENTER_WHOLE_NUMBER = 'FWH_TR(%1: enter a whole number)FWH_TR[CONTEXT=OptionsDialog]';
    const AT_LEAST = 'FWH_TR(%1: enter a value of at least %2)FWH_TR[CONTEXT=OptionsDialog]';
    const AT_MOST = 'FWH_TR(%1: enter a value of at most %2)FWH_TR[CONTEXT=OptionsDialog]';
    const dialog = fwh.dialog;

    const form = document.getElementById('preferencesForm');
    const controls = Array.from(form.querySelectorAll('[data-pref]'));
    const initialValues = new Map();
    let loadedScanDirs = {};
    let initialScanDirs = '';

    // The form value of a control: the text compared on Save.
    const formValue = (control) => ((control.type === 'checkbox') ? String(control.checked) : control.value);

    const setFormValue = (control, value) => {
        if (control.type === 'checkbox') {
            control.checked = (value === true) || (value === 'true');
            return;
        }
        if (control.dataset.password !== undefined) {
            control.value = '';
            return;
        }
        let text = (value === undefined) || (value === null) ? '' : value;
        // "off" is stored as a negative number; the box beside the field
        // says off, and the field shows what ticking the box applies
        if ((control.dataset.offDefault !== undefined) && (typeof text === 'number') && (text < 0))
            text = Number(control.dataset.offDefault);
        const scale = Number(control.dataset.scale || 1);
        if ((scale !== 1) && (typeof text === 'number') && (text > 0))
            text = Math.round(text / scale);
        text = String(text);
        if ((control.tagName === 'SELECT') && (text !== '')
            && !Array.from(control.options).some((option) => option.value === text)) {
            // a value this window has no name for is still shown, and kept
            const option = document.createElement('option');
            option.value = text;
            option.textContent = text;
            control.appendChild(option);
        }
        control.value = text;
    };

    // The JSON value the server expects for a control. Number fields hold
    // a checked number by then (see fieldProblem).
    const jsonValue = (control) => {
        if (control.type === 'checkbox')
            return control.checked;
        const text = control.value;
        switch (control.dataset.type) {
        case 'bool':
            return text === 'true';
        case 'int':
            return Number(text) * Number(control.dataset.scale || 1);
        case 'real':
            return Number(text);
        default:
            return text;
        }
    };

    // What a field is called in messages: its accessible name, or the text
    // of its label (up to the field: units follow it).
    const fieldLabel = (control) => {
        const named = control.getAttribute('aria-label');
        if (named)
            return named;
        let text = '';
        const label = control.closest('label');
        if (label) {
            for (const node of label.childNodes) {
                if (node.contains(control))
                    break;
                if (node.nodeType === Node.TEXT_NODE)
                    text += node.textContent;
            }
        }
        else if (control.id) {
            const forLabel = form.querySelector('label[for="' + control.id + '"]');
            text = forLabel ? forLabel.textContent : '';
        }
        text = text.replace(/[\s:]+$/, '').trim();
        return text || control.dataset.pref;
    };

    const format = (template, ...args) => args.reduce((text, arg, i) => text.replace('%' + (i + 1), arg), template);

    // Why a number field cannot be sent as it is, or ''. Text the browser
    // could not read as a number shows but reads as '' (validity.badInput).
    const fieldProblem = (control) => {
        if ((control.dataset.type !== 'int') && (control.dataset.type !== 'real'))
            return '';
        if (control.tagName === 'SELECT')
            return '';
        const label = fieldLabel(control);
        const text = control.value.trim();
        const number = Number(text);
        if ((control.validity && control.validity.badInput) || (text === '') || !Number.isFinite(number))
            return format(ENTER_NUMBER, label);
        if ((control.dataset.type === 'int') && !Number.isInteger(number))
            return format(ENTER_WHOLE_NUMBER, label);
        if ((control.min !== '') && (number < Number(control.min)))
            return format(AT_LEAST, label, control.min);
        if ((control.max !== '') && (number > Number(control.max)))
            return format(AT_MOST, label, control.max);
        return '';
    };

    const showTabOf = (control) => {
        const section = control.closest('.prefTab');
        const tab = section && document.querySelector('#preferencesTabs [data-tab="' + section.id + '"]');
        if (tab && section.hidden)
            tab.click();
    };

    const markInvalid = (control) => {
        control.setAttribute('aria-invalid', 'true');
        control.classList.add('invalidField');
    };

    const unmark = (control) => {
        control.removeAttribute('aria-invalid');
        control.classList.remove('invalidField');
    };

    const clearMarks = () => {
        for (const control of form.querySelectorAll('[aria-invalid="true"]'))
            unmark(control);
    };

    // Fields with a wrong value are marked, the first one shown, and the
    // save goes no further.
    const refuseInvalid = (problems) => {
        for (const {control} of problems)
            markInvalid(control);
        showTabOf(problems[0].control);
        problems[0].control.focus();
        throw new Error(problems.map((problem) => problem.message).join('\n'));
    };

    // The server names each refused key on a line of its own: the window
    // names the field instead, where it has one.
    const namedRefusal = (error) => {
        let first = null;
        const lines = error.message.split('\n').map((line) => {
            const match = /"([A-Za-z0-9_]+)"[^:]*:\s*(.*)$/.exec(line);
            const control = match && controls.find((c) => c.dataset.pref === match[1]);
            if (!control)
                return line;
            markInvalid(control);
            first = first || control;
            return fieldLabel(control) + ': ' + match[2];
        });
        if (first)
            showTabOf(first);
        return new Error(lines.join('\n'));
    };

    const updateEnabled = () => {
        for (const control of form.querySelectorAll('[data-enabled-by]')) {
            const switchControl = form.querySelector('[data-pref="' + control.dataset.enabledBy + '"]');
            // a switch that is itself off (queueing for the slow-torrent
            // box) turns its fields off too; switches come first
            control.disabled = !!switchControl && (!switchControl.checked || switchControl.disabled);
        }
    };

    // Watched folders: one row per folder, the save location chosen per row.
    const folderBody = document.getElementById('watchedFoldersBody');
    const folderTemplate = document.getElementById('watchedFolderRow');

    const addFolderRow = (folder, target) => {
        const row = folderTemplate.content.firstElementChild.cloneNode(true);
        const path = row.querySelector('.watchedFolderPath');
        const choice = row.querySelector('.watchedFolderTarget');
        const other = row.querySelector('.watchedFolderOther');
        path.value = folder;
        if ((target === 0) || (target === 1)) {
            choice.value = String(target);
            other.value = '';
        }
        else {
            choice.value = 'other';
            other.value = String(target);
        }
        const updateOther = () => {
            other.hidden = (choice.value !== 'other');
        };
        choice.addEventListener('change', updateOther);
        updateOther();
        row.querySelector('.removeWatchedFolder').addEventListener('click', () => row.remove());
        folderBody.appendChild(row);
        return row;
    };

    const folderRows = () => Array.from(folderBody.querySelectorAll('tr')).map((row) => ({
        folder: row.querySelector('.watchedFolderPath').value.trim(),
        choice: row.querySelector('.watchedFolderTarget').value,
        other: row.querySelector('.watchedFolderOther').value.trim(),
    })).filter((row) => row.folder !== '');

    // What the server needs to keep a folder as it is: 1 leaves an existing
    // folder's options alone; an existing folder moved to the default
    // location gets an empty save path.
    const scanDirsValue = () => {
        const result = {};
        for (const row of folderRows()) {
            const existing = Object.prototype.hasOwnProperty.call(loadedScanDirs, row.folder);
            const old = existing ? loadedScanDirs[row.folder] : undefined;
            if (row.choice === '0')
                result[row.folder] = ((old === 0) ? 1 : 0);
            else if (row.choice === '1')
                result[row.folder] = ((!existing || (old === 1)) ? 1 : '');
            else
                result[row.folder] = ((old === row.other) ? 1 : row.other);
        }
        return result;
    };

    const loadNetworkInterfaces = (currentInterface, currentAddress) => {
        const interfaceSelect = document.getElementById('networkInterface');
        const addressSelect = document.getElementById('optionalIPAddressToBind');
        const interfaces = dialog.get('app/networkInterfaceList').then((list) => {
            for (const iface of list) {
                const option = document.createElement('option');
                option.value = iface.value;
                option.textContent = iface.name;
                interfaceSelect.appendChild(option);
            }
            setFormValue(interfaceSelect, currentInterface);
        });
        const fillAddresses = (iface) => dialog.get('app/networkInterfaceAddressList', {iface})
            .then((list) => {
                while (addressSelect.options.length > 1)
                    addressSelect.remove(1);
                for (const address of list) {
                    const option = document.createElement('option');
                    option.value = address;
                    option.textContent = address;
                    addressSelect.appendChild(option);
                }
            });
        interfaceSelect.addEventListener('change', () => {
            fillAddresses(interfaceSelect.value).then(() => {
                addressSelect.value = '';
            }, (error) => dialog.showError(error.message));
        });
        const addresses = fillAddresses(currentInterface || '').then(() => setFormValue(addressSelect, currentAddress));
        return Promise.all([interfaces, addresses]);
    };

    const load = () => dialog.get('app/preferences').then((prefs) => {
        for (const control of controls) {
            const key = control.dataset.pref;
            if ((key === 'current_network_interface') || (key === 'current_interface_address'))
                continue;
            setFormValue(control, prefs[key]);
            if (control.dataset.password !== undefined) {
                const isSet = (control.dataset.alwaysSet !== undefined) || (prefs[key + '_is_set'] === true);
                control.placeholder = isSet ? PASSWORD_SET_HINT : '';
            }
        }
        loadedScanDirs = prefs.scan_dirs || {};
        for (const [folder, target] of Object.entries(loadedScanDirs))
            addFolderRow(folder, target);
        return loadNetworkInterfaces(prefs.current_network_interface, prefs.current_interface_address).then(() => {
            for (const control of controls)
                initialValues.set(control, formValue(control));
            initialScanDirs = JSON.stringify(folderRows());
            updateEnabled();
            form.classList.add('loaded');
        });
    });

    const changedPreferences = () => {
        const changed = controls.filter((control) => formValue(control) !== initialValues.get(control));
        const groups = new Set(changed.map((control) => control.dataset.group).filter((group) => group));
        const result = {};
        const problems = [];
        for (const control of controls) {
            const key = control.dataset.pref;
            const inGroup = (control.dataset.group !== undefined) && groups.has(control.dataset.group);
            if (!changed.includes(control) && !inGroup)
                continue;
            // an empty password field keeps the stored password
            if ((control.dataset.password !== undefined) && (control.value === ''))
                continue;
            const message = fieldProblem(control);
            if (message)
                problems.push({control, message});
            else
                result[key] = jsonValue(control);
        }
        if (problems.length > 0)
            refuseInvalid(problems);
        if (JSON.stringify(folderRows()) !== initialScanDirs)
            result.scan_dirs = scanDirsValue();
        return result;
    };

    // After a change of the web UI's port or scheme the page goes where the
    // server now listens: it has moved before answering the save.
    const followServer = (prefs) => {
        const url = new URL(window.parent.location.href);
        if (prefs.use_https !== undefined)
            url.protocol = prefs.use_https ? 'https:' : 'http:';
        if (prefs.web_ui_port !== undefined)
            url.port = String(prefs.web_ui_port);
        window.parent.location.href = url.origin + '/';
    };

    // Success closes the window (the shared dialog script does); a refusal
    // keeps it open with what the user typed and the server's reason.
    const save = () => {
        clearMarks();
        const prefs = changedPreferences();
        if (Object.keys(prefs).length === 0)
            return Promise.resolve();
        return dialog.post('app/setPreferences', {json: JSON.stringify(prefs)}).catch((error) => {
            throw namedRefusal(error);
        }).then(() => {
            const moved = (prefs.use_https !== undefined)
                || ((prefs.web_ui_port !== undefined) && (String(prefs.web_ui_port) !== window.parent.location.port));
            if (moved)
                followServer(prefs);
            else if ((prefs.locale !== undefined) || (prefs.alternative_webui_enabled !== undefined)
                || (prefs.alternative_webui_path !== undefined))
                window.parent.location.reload(); // the pages are served again, in the new language
        });
    };

    document.getElementById('addWatchedFolder').addEventListener('click', () => {
        addFolderRow('', 0).querySelector('.watchedFolderPath').focus();
    });
    form.addEventListener('change', updateEnabled);
    form.addEventListener('input', (event) => {
        if (event.target.getAttribute('aria-invalid') === 'true')
            unmark(event.target);
    });
    dialog.onSubmit(form, save);

    Promise.all([fwh.viewTabs('views/preferencesToolbar.html', 'preferencesToolbar', 'preferencesTabs', 'PrefDownloadsTab'), load()]).catch((error) => dialog.showError(error.message));
})();
