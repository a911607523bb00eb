'use strict';

// The two add dialogs: "download.html" posts links (field "urls"),
// "upload.html" posts torrent files as a multipart form. Both start from
// the daemon's defaults for new torrents and its categories.
(() => {
    const dialog = fwh.dialog;
    const $ = (id) => document.getElementById(id);
    let defaultSavePath = '';
    const categorySavePaths = new Map();

    // A category's save path; a relative or empty one lies below the
    // default save path.
    const categorySavePath = (name) => {
        if (!name)
            return defaultSavePath;
        let path = categorySavePaths.get(name);
        if (path === undefined)
            path = '';
        if (path.startsWith('/'))
            return path;
        const base = defaultSavePath.replace(/\/+$/, '');
        return base + '/' + (path || name);
    };

    const isAutomatic = () => $('autoTMM').value === 'true';

    // In automatic mode the category decides the save path.
    const refreshSavePath = () => {
        const automatic = isAutomatic();
        $('savepath').disabled = automatic;
        if (automatic)
            $('savepath').value = categorySavePath($('category').value.trim());
    };

    const loadDefaults = () => Promise.all([
        dialog.get('app/preferences').then((prefs) => {
            defaultSavePath = prefs.save_path || '';
            $('autoTMM').value = prefs.auto_tmm_enabled ? 'true' : 'false';
            $('savepath').value = defaultSavePath;
            $('startTorrent').checked = !prefs.start_paused_enabled;
            if (prefs.torrent_content_layout)
                $('contentLayout').value = prefs.torrent_content_layout;
            if (prefs.torrent_stop_condition)
                $('stopCondition').value = prefs.torrent_stop_condition;
        }),
        dialog.get('torrents/categories').then((categories) => {
            const list = $('categoryList');
            for (const name of Object.keys(categories).sort((a, b) => a.localeCompare(b))) {
                categorySavePaths.set(name, categories[name].savePath || '');
                const option = document.createElement('option');
                option.value = name;
                list.appendChild(option);
            }
        }),
    ]).then(() => {
        refreshSavePath();
        $('submitButton').disabled = false;
        document.body.dataset.ready = 'true';
    });

    // KiB/s in the form, bytes/s for the API; empty means no limit.
    const rateField = (id) => {
        const text = $(id).value.trim();
        if (text === '')
            return null;
        const value = Number(text);
        if (!Number.isFinite(value) || (value < 0))
            throw new Error('FWH_TR(Invalid speed limit)FWH_TR[CONTEXT=HttpServer]');
        return String(Math.round(value * 1024));
    };

    const fillFields = (form) => {
        form.set('autoTMM', isAutomatic() ? 'true' : 'false');
        if (!isAutomatic())
            form.set('savepath', $('savepath').value.trim());
        if ($('cookie'))
            form.set('cookie', $('cookie').value.trim());
        form.set('rename', $('rename').value.trim());
        form.set('category', $('category').value.trim());
        form.set('paused', $('startTorrent').checked ? 'false' : 'true');
        form.set('stopCondition', $('stopCondition').value);
        form.set('skip_checking', $('skip_checking').checked ? 'true' : 'false');
        form.set('contentLayout', $('contentLayout').value);
        form.set('sequentialDownload', $('sequentialDownload').checked ? 'true' : 'false');
        form.set('firstLastPiecePrio', $('firstLastPiecePrio').checked ? 'true' : 'false');
        const dlLimit = rateField('dlLimit');
        if (dlLimit !== null)
            form.set('dlLimit', dlLimit);
        const upLimit = rateField('upLimit');
        if (upLimit !== null)
            form.set('upLimit', upLimit);
        return form;
    };

    const expectOk = (text) => {
        if (text !== 'Ok.')
            throw new Error('FWH_TR(No torrent was added.)FWH_TR[CONTEXT=HttpServer]');
    };

    const submitLinks = () => {
        const urls = $('urls').value.split('\n').map((line) => line.trim()).filter((line) => line.length > 0);
        if (urls.length === 0)
            throw new Error('FWH_TR(Please type at least one URL.)FWH_TR[CONTEXT=HttpServer]');
        const form = fillFields(new URLSearchParams());
        form.set('urls', urls.join('\n'));
        return dialog.post('torrents/add', form).then(expectOk);
    };

    const submitFiles = () => {
        const files = $('fileselect').files;
        if (files.length === 0)
            throw new Error('FWH_TR(Please select at least one torrent file.)FWH_TR[CONTEXT=HttpServer]');
        const form = fillFields(new FormData());
        for (const file of files)
            form.append('fileselect[]', file, file.name);
        return dialog.post('torrents/add', form).then(expectOk);
    };

    document.addEventListener('DOMContentLoaded', () => {
        const links = $('urls') !== null;
        if (links && dialog.args.has('urls'))
            $('urls').value = dialog.args.get('urls');
        $('autoTMM').addEventListener('change', refreshSavePath);
        $('category').addEventListener('input', refreshSavePath);
        dialog.onSubmit($('addForm'), links ? submitLinks : submitFiles);
        // the defaults come first, so that they never overwrite the user's choices
        $('submitButton').disabled = true;
        loadDefaults().catch((error) => dialog.showError(error.message));
    });
})();
