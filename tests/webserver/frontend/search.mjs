// The Search tab as a user drives it: install a plug-in from a local file
// through the plug-in manager (after sources refused at once, shown in the
// dialog, and one the framework refuses later, shown in the manager), see
// the update check refused in a build without an update server, search,
// watch the results come in, open a result's torrent in the add dialog, stop
// a running search, and meet the limit of five concurrent searches. Run by
// tst_frontendtabs with FWH_PLUGIN_FILE (five results, then five more once
// the script asks the test to "RELEASE" them), FWH_SLOW_PLUGIN_FILE (one
// result, then it runs on) and FWH_UNSUPPORTED_PLUGIN_FILE (fails to load).
import {api, check, login, openSession, showTab} from './tabsharness.mjs';

// the sixth concurrent search is refused with 409, once; so are installs
// and the update check that cannot start
let refusalsExpected = 0;
let installRefusals = 0;
let updateRefusals = 0;
const {page, ask, run} = await openSession((url) => {
    const path = new URL(url).pathname;
    if ((path === '/api/v2/search/start') && (refusalsExpected > 0)) {
        --refusalsExpected;
        return true;
    }
    if ((path === '/api/v2/search/installPlugin') && (installRefusals > 0)) {
        --installRefusals;
        return true;
    }
    if ((path === '/api/v2/search/updatePlugins') && (updateRefusals > 0)) {
        --updateRefusals;
        return true;
    }
    return false;
});

const pluginNames = async () => (await (await api(page, 'search/plugins')).json()).map((p) => p.name);

const resultRequests = [];
page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/api/v2/search/results')
        resultRequests.push({id: url.searchParams.get('id'), at: Date.now()});
});

await run(async () => {
    await login(page);
    // installed over the API: the manager's reload after the next change
    // brings it into the list too
    await api(page, 'search/installPlugin', {sources: process.env.FWH_SLOW_PLUGIN_FILE});
    for (let i = 0; !(await pluginNames()).includes('sleeper'); ++i) {
        check(i < 100, 'the slow plug-in is installed');
        await page.waitForTimeout(200);
    }

    const search = await showTab(page, 'showSearchEngine', 'searchTabFrame');

    // 1. the plug-in from a local file, through the manager's install dialog
    await search.locator('#managePluginsButton').click();
    const manager = search.frameLocator('#searchPluginsFrame');
    check((await search.locator('#noPluginsMessage').textContent()).includes('at the top right')
        , 'the notice places the button where it is');
    await manager.locator('#installPluginButton').click();
    const install = page.frameLocator('#installsearchpluginPage_iframe');
    check((await install.locator('label[for="newPluginPath"]').textContent()).includes('.py')
        , 'the field asks for a .py file');
    // refused on the spot: the dialog stays with the reason
    for (const [source, reason] of [['http://127.0.0.1:9/x.py', 'Plugins can only be downloaded over HTTPS.']
        , [process.env.FWH_PLUGIN_FILE + '.gone/none.py', 'Could not copy the plugin file into place.']]) {
        await install.locator('#newPluginPath').fill(source);
        installRefusals = 1;
        await install.locator('#newPluginOk').click();
        await install.locator('#dialogError', {hasText: reason}).waitFor();
        check(installRefusals === 0, 'the daemon refused ' + source);
        check(await page.$('#installsearchpluginPage') !== null, 'the dialog stays open for ' + source);
    }
    // refused once the framework has looked at it: the manager tells why
    await install.locator('#newPluginPath').fill(process.env.FWH_UNSUPPORTED_PLUGIN_FILE);
    await install.locator('#newPluginOk').click();
    await page.waitForSelector('#installsearchpluginPage', {state: 'detached'});
    await manager.locator('#pluginsError', {hasText: 'Couldn\'t install search plugin "noimport". Reason: Plugin is not supported.'})
        .waitFor({timeout: 60000});

    await manager.locator('#installPluginButton').click();
    await install.locator('#newPluginPath').fill(process.env.FWH_PLUGIN_FILE);
    await install.locator('#newPluginOk').click();
    await page.waitForSelector('#installsearchpluginPage', {state: 'detached'});
    check(await manager.locator('#pluginsError').textContent() === '', 'the earlier failure is gone');
    const row = manager.locator('.dynamicTableRow', {has: manager.locator('[data-column="fullName"]', {hasText: 'Held Results'})});
    await row.waitFor();
    await manager.locator('#pluginsNotice', {hasText: 'Plugin Held Results 1.2 is installed.'}).waitFor({timeout: 60000});
    check(await row.locator('[data-column="version"]').textContent() === '1.2', 'the plug-in version is shown');
    check(await row.locator('[data-column="enabled"]').textContent() === 'Yes', 'a new plug-in is enabled');
    await manager.locator('.dynamicTableRow [data-column="fullName"]', {hasText: 'Sleeper'}).waitFor();
    // this build has no update server: the check says so
    updateRefusals = 1;
    await manager.locator('#updatePluginsButton').click();
    await manager.locator('#pluginsError', {hasText: 'Failed to check for plugin updates: '}).waitFor();
    check(updateRefusals === 0, 'the daemon refused the check');
    await manager.locator('#closePluginsButton').click();
    await search.locator('#searchPluginsPanel').waitFor({state: 'hidden'});

    // 2. a search whose results come in while it runs
    await search.locator('#pluginsSelect').selectOption('heldresults');
    await search.locator('#searchPattern').fill('anything');
    const started = Date.now();
    await search.locator('#startSearchButton').click();
    await search.locator('#searchJobTabs li.selected', {hasText: 'anything'}).waitFor();
    const counts = new Set();
    const rows = search.locator('#searchResults .dynamicTableRow');
    let released = false;
    while (counts.size === 0 || !counts.has(10)) {
        const count = await rows.count();
        counts.add(count);
        check(Date.now() - started < 30000, 'all ten results arrive: ' + [...counts]);
        // the plug-in holds the second half until the first is on the page
        if (count === 5 && !released) {
            released = true;
            check(await ask('RELEASE') === 'OK', 'the plug-in sends the rest');
        }
        await page.waitForTimeout(100);
    }
    check(released && [...counts].some((n) => n > 0 && n < 10), 'results came in while the search ran: ' + [...counts]);
    await search.locator('#searchStatus', {hasText: 'Search has finished'}).waitFor();
    const firstJob = resultRequests[0];
    check(firstJob.at - started >= 400, 'the first results poll waits 500 ms');
    const fileName = await search.locator('#searchResults .dynamicTableRow [data-column="fileName"]').first().textContent();
    check(/^result \d$/.test(fileName), 'the result name is shown: ' + fileName);
    check(await search.locator('#searchResults .dynamicTableRow [data-column="siteUrl"]').first().textContent()
        === 'http://heldresults.example', 'the result site is shown');
    // polling ends with the search
    const polls = resultRequests.length;
    await page.waitForTimeout(3500);
    check(resultRequests.length === polls, 'no results polls after the search finished');

    // 3. a result's torrent opens in the add-links dialog
    await search.locator('#searchResults .dynamicTableRow [data-column="fileName"]', {hasText: 'result 3'}).dblclick();
    await page.waitForSelector('#downloadPage');
    const source = await page.getAttribute('#downloadPage_iframe', 'src');
    const magnet = 'magnet:?xt=urn:btih:' + '3'.padStart(40, '0');
    check(source === 'download.html?urls=' + encodeURIComponent(magnet), 'the dialog gets the link: ' + source);
    await page.frameLocator('#downloadPage_iframe').locator('body[data-window-id="downloadPage"]').waitFor();
    check(await page.frameLocator('#downloadPage_iframe').locator('#urls').inputValue() === magnet
        , 'the add dialog holds the link');
    await page.click('#downloadPage .mochaClose');

    // 4. stop a running search; an empty reply slows the polling to 3 s
    await search.locator('#pluginsSelect').selectOption('sleeper');
    await search.locator('#searchPattern').fill('slow');
    await search.locator('#startSearchButton').click();
    await search.locator('#searchJobTabs li.selected', {hasText: 'slow'}).waitFor();
    await search.locator('#searchStatus', {hasText: 'Searching...'}).waitFor();
    await rows.first().waitFor();
    const slowId = resultRequests[resultRequests.length - 1].id;
    const slowPolls = () => resultRequests.filter((r) => r.id === slowId);
    while (slowPolls().length < 4)
        await page.waitForTimeout(100);
    const times = slowPolls().map((r) => r.at);
    const gap = times[3] - times[2];
    check(gap >= 2700 && gap < 8000, 'after empty replies the results are polled every 3 s: ' + gap);
    await search.locator('#stopSearchButton').click();
    await search.locator('#searchStatus', {hasText: 'Search has finished'}).waitFor();
    check(await search.locator('#stopSearchButton').isDisabled(), 'nothing more to stop');
    const statuses = await (await api(page, 'search/status?id=' + slowId)).json();
    check(statuses[0].status === 'Stopped', 'the daemon stopped it: ' + JSON.stringify(statuses));

    // 5. five searches at once, and a sixth shows the refusal
    for (let i = 1; i <= 5; ++i) {
        await search.locator('#searchPattern').fill('many ' + i);
        await search.locator('#startSearchButton').click();
        await search.locator('#searchJobTabs li.selected', {hasText: 'many ' + i}).waitFor();
    }
    await search.locator('#searchPattern').fill('one too many');
    refusalsExpected = 1;
    await search.locator('#startSearchButton').click();
    await search.locator('#searchError', {hasText: 'Unable to create more than 5 concurrent searches.'}).waitFor();
    check(await search.locator('#searchJobTabs li').count() === 7, 'no tab for the refused search');
    // closing a tab stops its search: then a new one is accepted
    await search.locator('#searchJobTabs li', {hasText: 'many 1'}).locator('.jobClose').click();
    await search.locator('#searchJobTabs li', {hasText: 'many 1'}).waitFor({state: 'detached'});
    await search.locator('#startSearchButton').click();
    await search.locator('#searchJobTabs li.selected', {hasText: 'one too many'}).waitFor();
    check(await search.locator('#searchError').textContent() === '', 'the refusal is gone');
    check(refusalsExpected === 0, 'the sixth search was refused by the daemon');

    // 6. the manager turns a plug-in off and uninstalls it; the list is
    // reloaded 2 s after each change
    const pluginLists = [];
    page.on('request', (request) => {
        if (new URL(request.url()).pathname === '/api/v2/search/plugins')
            pluginLists.push(Date.now());
    });
    await search.locator('#managePluginsButton').click();
    const sleeperRow = manager.locator('.dynamicTableRow', {has: manager.locator('[data-column="fullName"]', {hasText: 'Sleeper'})});
    await sleeperRow.click();
    const changedAt = Date.now();
    await manager.locator('#enablePluginButton').click();
    await sleeperRow.locator('[data-column="enabled"]', {hasText: 'No'}).waitFor();
    const reload = pluginLists.find((at) => at > changedAt);
    check(reload !== undefined && (reload - changedAt) >= 1900, 'the list is reloaded 2 s after the change: '
        + (reload - changedAt));
    check(!(await (await api(page, 'search/plugins')).json()).find((p) => p.name === 'sleeper').enabled, 'the daemon turned it off');
    check(await search.locator('#pluginsSelect option[value="sleeper"]').count() === 0, 'a disabled plug-in is not offered');
    await manager.locator('#uninstallPluginButton').click();
    await sleeperRow.waitFor({state: 'detached'});
    check(!(await pluginNames()).includes('sleeper'), 'the daemon uninstalled it');
});
