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

    // The option rows both dialogs share: [id, label, kind, choices].
    const OPTIONS = [
        ['autoTMM', 'FWH_TR(Torrent Management Mode:)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'select'
            , [['false', 'FWH_TR(Manual)FWH_TR[CONTEXT=AddNewTorrentDialog]']
                , ['true', 'FWH_TR(Automatic)FWH_TR[CONTEXT=AddNewTorrentDialog]']]],
        ['savepath', 'FWH_TR(Save files to location:)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'text'],
        // a cookie only goes with a download from a web address
        ['cookie', 'FWH_TR(Cookie:)FWH_TR[CONTEXT=HttpServer]', 'text', null, 'links'],
        ['rename', 'FWH_TR(Rename torrent)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'text'],
        ['category', 'FWH_TR(Category:)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'category'],
        ['startTorrent', 'FWH_TR(Start torrent)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'checkbox'],
        ['stopCondition', 'FWH_TR(Stop condition:)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'select'
            , [['None', 'FWH_TR(None)FWH_TR[CONTEXT=AddNewTorrentDialog]']
                , ['MetadataReceived', 'FWH_TR(Metadata received)FWH_TR[CONTEXT=AddNewTorrentDialog]']
                , ['FilesChecked', 'FWH_TR(Files checked)FWH_TR[CONTEXT=AddNewTorrentDialog]']]],
        ['skip_checking', 'FWH_TR(Skip hash check)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'checkbox'],
        ['contentLayout', 'FWH_TR(Content layout:)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'select'
            , [['Original', 'FWH_TR(Original)FWH_TR[CONTEXT=AddNewTorrentDialog]']
                , ['Subfolder', 'FWH_TR(Create subfolder)FWH_TR[CONTEXT=AddNewTorrentDialog]']
                , ['NoSubfolder', 'FWH_TR(Do not create subfolder)FWH_TR[CONTEXT=AddNewTorrentDialog]']]],
        ['sequentialDownload', 'FWH_TR(Download in sequential order)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'checkbox'],
        ['firstLastPiecePrio', 'FWH_TR(Download first and last pieces first)FWH_TR[CONTEXT=AddNewTorrentDialog]', 'checkbox'],
        ['dlLimit', 'FWH_TR(Limit download rate)FWH_TR[CONTEXT=HttpServer]', 'rate'],
        ['upLimit', 'FWH_TR(Limit upload rate)FWH_TR[CONTEXT=HttpServer]', 'rate'],
    ];

    const buildOptions = (links) => {
        const fieldset = $('torrentOptions');
        for (const [id, text, kind, choices, only] of OPTIONS) {
            if ((only === 'links') && !links)
                continue;
            const row = document.createElement('div');
            row.className = 'formRow';
            const label = document.createElement('label');
            label.htmlFor = id;
            label.textContent = text;
            let field;
            if (kind === 'select') {
                field = document.createElement('select');
                for (const [value, choice] of choices) {
                    const option = document.createElement('option');
                    option.value = value;
                    option.textContent = choice;
                    field.appendChild(option);
                }
            }
            else {
                field = document.createElement('input');
                field.autocomplete = 'off';
                field.type = {checkbox: 'checkbox', rate: 'number'}[kind] || 'text';
                if (kind === 'rate') {
                    field.min = '0';
                    field.step = '1';
                    field.placeholder = 'FWH_TR(KiB/s)FWH_TR[CONTEXT=misc]';
                }
            }
            field.id = id;
            row.append(label, field);
            if (kind === 'category') {
                field.setAttribute('list', 'categoryList');
                const list = document.createElement('datalist');
                list.id = 'categoryList';
                row.appendChild(list);
            }
            fieldset.appendChild(row);
        }
        $('startTorrent').checked = true;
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
        buildOptions(links);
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
