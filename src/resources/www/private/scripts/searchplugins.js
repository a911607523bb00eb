'use strict';

// The plug-in manager, shown inside the Search tab: the list comes from the
// Search tab, which reloads it a while after each change here.
window.fwh = window.fwh || {};

fwh.searchPlugins = (() => {
    const host = fwh.host;
    let table = null;
    const searchView = () => window.parent.fwh.searchView;

    const element = (id) => document.getElementById(id);
    const showError = (reason) => {
        element('pluginsError').textContent = reason ? (reason.message || String(reason)) : '';
    };
    const showNotice = (text) => {
        element('pluginsNotice').textContent = text || '';
    };
    const format = (template, ...args) => args.reduce((text, arg, i) => text.replace('%' + (i + 1), arg), template);

    const INSTALLING = 'FWH_TR(Installing plugin %1...)FWH_TR[CONTEXT=PluginSelectDlg]';
    const INSTALLED = 'FWH_TR(Plugin %1 %2 is installed.)FWH_TR[CONTEXT=PluginSelectDlg]';
    const CHECKING = 'FWH_TR(Checking for updates...)FWH_TR[CONTEXT=PluginSelectDlg]';
    const NO_OUTCOME = 'FWH_TR(No outcome yet: the program log will tell it.)FWH_TR[CONTEXT=PluginSelectDlg]';

    // Installs from a web address, the framework's check of a new plug-in
    // and update checks end after the request has been answered. Their
    // outcome is in the program's log, which is read from where it stood
    // before the request; a new plug-in also shows in the list.
    const OUTCOME_WAIT = 90000;
    const OUTCOME_POLL = 1000;
    const LOG_FILTER = {normal: 'false', info: 'true', warning: 'true', critical: 'false'};
    const WARNING = 4;
    const logMark = () => host.getJson('log/main', LOG_FILTER)
        .then((lines) => (lines.length > 0 ? lines[lines.length - 1].id : -1));
    const logAfter = (mark) => host.getJson('log/main', Object.assign({last_known_id: String(mark)}, LOG_FILTER));

    // The name the daemon gives a plug-in installed from a source: its file
    // name without the extension.
    const pluginName = (source) => {
        let file = source;
        if (/^[A-Za-z][A-Za-z0-9+.-]+:/.test(source)) {
            try {
                file = decodeURIComponent(new URL(source).pathname);
            }
            catch (e) {
                file = source;
            }
        }
        file = file.slice(file.lastIndexOf('/') + 1);
        const dot = file.lastIndexOf('.');
        return (dot > 0) ? file.slice(0, dot) : file;
    };

    // Runs step (the new log lines) every poll until it says done or the
    // wait is over.
    const watchLog = (mark, step) => {
        const until = Date.now() + OUTCOME_WAIT;
        let last = mark;
        const poll = () => logAfter(last).then((lines) => {
            if (lines.length > 0)
                last = lines[lines.length - 1].id;
            return step(lines);
        }).then((done) => {
            if (done)
                return;
            if (Date.now() > until)
                showNotice(NO_OUTCOME);
            else
                setTimeout(poll, OUTCOME_POLL);
        }, (error) => {
            showNotice('');
            showError(error);
        });
        setTimeout(poll, OUTCOME_POLL);
    };

    const watchInstall = (source, versionBefore, mark) => {
        const name = pluginName(source);
        showNotice(format(INSTALLING, name));
        watchLog(mark, (lines) => {
            const failure = lines.find((line) => (line.type === WARNING) && line.message.includes('"' + name + '"'));
            if (failure) {
                showNotice('');
                showError(failure.message);
                return true;
            }
            return host.getJson('search/plugins').then((plugins) => {
                const plugin = plugins.find((p) => p.name === name);
                if (!plugin || (plugin.version === versionBefore))
                    return false;
                showNotice(format(INSTALLED, plugin.fullName || name, plugin.version));
                changed();
                return true;
            });
        });
    };

    // The check's lines and those of the updates it starts (the program
    // logs in English, whatever the web UI's language).
    const watchUpdate = (mark) => {
        const shown = [CHECKING];
        let expected = -1;
        let ended = 0;
        showNotice(CHECKING);
        watchLog(mark, (lines) => {
            for (const line of lines.filter((l) => /plugin/i.test(l.message))) {
                shown.push(line.message);
                const count = /^Updating (\d+) plugins/.exec(line.message);
                if (count)
                    expected = Number(count[1]);
                else if (/already up to date|^Failed to check/.test(line.message))
                    expected = 0;
                else if (/successfully updated|^Couldn't update/.test(line.message))
                    ++ended;
            }
            showNotice(shown.join('\n'));
            if ((expected >= 0) && (ended >= expected)) {
                changed();
                return true;
            }
            return false;
        });
    };

    const COLUMNS = [
        {name: 'fullName', title: 'FWH_TR(Name)FWH_TR[CONTEXT=SearchPluginsTable]', width: 200},
        {name: 'version', title: 'FWH_TR(Version)FWH_TR[CONTEXT=SearchPluginsTable]', width: 80},
        {name: 'url', title: 'FWH_TR(Url)FWH_TR[CONTEXT=SearchPluginsTable]', width: 260},
        {name: 'enabled', title: 'FWH_TR(Enabled)FWH_TR[CONTEXT=SearchPluginsTable]', width: 80
            , text: (r) => (r.enabled ? 'FWH_TR(Yes)FWH_TR[CONTEXT=SearchPluginsTable]' : 'FWH_TR(No)FWH_TR[CONTEXT=SearchPluginsTable]')},
    ];

    const show = (plugins) => {
        const names = new Set(plugins.map((p) => p.name));
        for (const id of [...table.rows.keys()]) {
            if (!names.has(id))
                table.removeRow(id);
        }
        for (const plugin of plugins) {
            table.updateRow(plugin.name, {fullName: plugin.fullName, version: plugin.version, url: plugin.url
                , enabled: !!plugin.enabled});
        }
        table.draw(true);
    };

    const changed = () => searchView().reloadPluginsSoon();

    const selected = () => table.selectedIds();

    const setEnabled = (names, enable) => {
        if (names.length === 0)
            return;
        showError('');
        host.post('search/enablePlugin', {names: names.join('|'), enable: enable ? 'true' : 'false'})
            .then(changed, showError);
    };

    const toggleEnabled = () => {
        const names = selected();
        if (names.length === 0)
            return;
        const first = table.rows.get(names[0]);
        setEnabled(names, !(first && first.enabled));
    };

    const uninstall = () => {
        const names = selected();
        if (names.length === 0)
            return;
        showError('');
        host.post('search/uninstallPlugin', {names: names.join('|')}).then(changed, showError);
    };

    const update = () => {
        showError('');
        showNotice('');
        logMark().then((mark) => host.post('search/updatePlugins').then(() => watchUpdate(mark)))
            .catch((error) => {
                showNotice('');
                showError(error);
            });
    };

    // Refusals on the spot stay in the dialog; the rest is watched here.
    const install = () => {
        showError('');
        showNotice('');
        const before = Promise.all([logMark(), host.getJson('search/plugins')]);
        before.catch(showError);
        host.openDialog({
            title: 'FWH_TR(Plugin source)FWH_TR[CONTEXT=PluginSourceDlg]',
            url: 'views/installsearchplugin.html',
            width: 500,
            height: 170,
        }, (source) => {
            changed();
            before.then(([mark, plugins]) => {
                const known = plugins.find((p) => p.name === pluginName(source));
                watchInstall(source, known ? known.version : null, mark);
            }, () => {});
        });
    };

    const init = () => {
        table = new fwh.DynamicTable(element('searchPluginsTable'), {
            columns: COLUMNS, storageKey: 'table.searchPlugins', defaultSort: 'fullName'});
        table.onRowDoubleClick = toggleEnabled;
        table.onRowContextMenu = (id, event) => {
            const row = table.rows.get(id);
            fwh.ContextMenu.show([
                {text: 'FWH_TR(Enabled)FWH_TR[CONTEXT=PluginSelectDlg]', checked: !!(row && row.enabled), action: toggleEnabled},
                {separator: true},
                {text: 'FWH_TR(Uninstall)FWH_TR[CONTEXT=PluginSelectDlg]', action: uninstall},
            ], event.clientX, event.clientY, 'FWH_TR(Search plugins)FWH_TR[CONTEXT=PluginSelectDlg]');
        };
        element('enablePluginButton').addEventListener('click', toggleEnabled);
        element('uninstallPluginButton').addEventListener('click', uninstall);
        element('installPluginButton').addEventListener('click', install);
        element('updatePluginsButton').addEventListener('click', update);
        element('closePluginsButton').addEventListener('click', () => searchView().closePluginManager());

        searchView().onPluginsChanged(show);
        show(searchView().plugins());
    };

    document.addEventListener('DOMContentLoaded', init);
    return {};
})();
