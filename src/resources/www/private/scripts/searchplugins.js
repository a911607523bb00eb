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
        host.post('search/updatePlugins').then(changed, showError);
    };

    const install = () => host.openDialog({
        title: 'FWH_TR(Plugin source)FWH_TR[CONTEXT=PluginSourceDlg]',
        url: 'views/installsearchplugin.html',
        width: 500,
        height: 170,
    }, changed);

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
