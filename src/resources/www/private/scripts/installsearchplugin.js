'use strict';

// Installs a search plug-in from a web address or a file on the daemon's
// machine; the daemon does the fetching and checking.
document.addEventListener('DOMContentLoaded', () => {
    fwh.host.dialogForm(() => {
        const source = document.getElementById('newPluginPath').value.trim();
        if (source === '')
            return fwh.host.refuse('FWH_TR(Invalid link)FWH_TR[CONTEXT=PluginSourceDlg]');
        return fwh.host.post('search/installPlugin', {sources: source});
    });
});
