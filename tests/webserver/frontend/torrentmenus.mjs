// The transfer list's context menu and the filter groups' menus on the
// paused fixture torrents of tst_frontend's torrentMenus (queueing on).
import {readFile} from 'node:fs/promises';
import {check, startBrowser, TIMEOUT, transferListHelpers} from './browsersession.mjs';

const env = process.env;
const {page, run} = await startBrowser();
const {exactly, row, dialogFrame, submitAndClose, contextMenu, info} = transferListHelpers(page);
const SNIPPET = '<img src=x onerror=alert(1)>';

// Polls the API until the torrent's field has the value.
const waitForField = async (name, field, value) => {
    const end = Date.now() + TIMEOUT;
    let last;
    while (Date.now() < end) {
        last = (await info(name))[field];
        if (last === value)
            return;
        await page.waitForTimeout(200);
    }
    throw new Error(name + ': ' + field + ' is ' + JSON.stringify(last) + ', not ' + JSON.stringify(value));
};

const filterEntry = (listId, text) => page.locator('#' + listId + ' li', {hasText: exactly(text)});
const groupMenu = async (listId, text, entry) => {
    await filterEntry(listId, text).click({button: 'right'});
    await page.click('.contextMenu > li[data-menu-id="' + entry + '"]');
};
const closeMenu = () => page.keyboard.press('Escape');

await run(async () => {
    await page.goto(env.FWH_BASE_URL + '/');
    await page.waitForFunction((n) => document.querySelectorAll('#transferList .dynamicTableRow').length === n
        , Number(env.FWH_TORRENT_COUNT));

    // share limits: custom, shown again when reopened, then none
    await contextMenu('plain a', 'shareRatio');
    let frame = await dialogFrame('shareratioPage');
    check(await frame.locator('#defaultLimit').isChecked(), 'the global limits to begin with');
    await frame.locator('#customLimit').check();
    await frame.locator('#setRatio').check();
    await frame.locator('#ratio').fill('1.5');
    await frame.locator('#setMinutes').check();
    await frame.locator('#minutes').fill('60');
    await submitAndClose(frame, 'shareratioPage');
    await waitForField('plain a', 'ratio_limit', 1.5);
    await waitForField('plain a', 'seeding_time_limit', 60);
    await page.waitForFunction(() => [...window.fwh.client.table().rows.values()].some((r) => r.ratio_limit === 1.5));
    await contextMenu('plain a', 'shareRatio');
    frame = await dialogFrame('shareratioPage');
    check(await frame.locator('#customLimit').isChecked(), 'the custom limits are shown');
    check(await frame.locator('#ratio').inputValue() === '1.5', 'the ratio is shown');
    check(await frame.locator('#minutes').inputValue() === '60', 'the minutes are shown');
    await frame.locator('#noLimit').check();
    await submitAndClose(frame, 'shareratioPage');
    await waitForField('plain a', 'ratio_limit', -1);
    await waitForField('plain a', 'seeding_time_limit', -1);

    // toggles, each shown checked afterwards
    for (const [entry, field] of [['autoTorrentManagement', 'auto_tmm'], ['sequentialDownload', 'seq_dl']
        , ['firstLastPiecePrio', 'f_l_piece_prio']]) {
        await contextMenu('plain b', entry);
        await waitForField('plain b', field, true);
        await page.waitForFunction((f) => [...window.fwh.client.table().rows.values()]
            .some((r) => (r.name === 'plain b') && (r[f] === true)), field);
        await row('plain b').click({button: 'right'});
        check(await page.locator('.contextMenu > li[data-menu-id="' + entry + '"]').getAttribute('class') === 'checked'
            , entry + ' is shown checked');
        await closeMenu();
    }

    // the queue submenu
    await contextMenu('plain a', 'bottomPrio', 'queue');
    await waitForField('plain a', 'priority', Number(env.FWH_TORRENT_COUNT));
    await contextMenu('plain a', 'topPrio', 'queue');
    await waitForField('plain a', 'priority', 1);

    // export .torrent
    const downloadStarted = page.waitForEvent('download');
    await contextMenu('plain a', 'exportTorrent');
    const download = await downloadStarted;
    check(download.suggestedFilename() === 'plain a.torrent', 'exported file name ' + download.suggestedFilename());
    const bytes = await readFile(await download.path());
    check((bytes[0] === 'd'.charCodeAt(0)) && bytes.includes('4:info'), 'the export is a torrent file');

    // a link the daemon refuses keeps the dialog open with the reason
    await page.click('#downloadButton');
    frame = await dialogFrame('downloadPage');
    await frame.locator('body[data-ready="true"]').waitFor();
    await frame.locator('#urls').fill('file:///etc/passwd');
    await frame.locator('#submitButton').click();
    await frame.locator('#dialogError', {hasText: 'No torrent was added.'}).waitFor();
    check(await frame.locator('#submitButton').isEnabled(), 'the dialog can be sent again');
    await frame.locator('#urls').fill('');
    await frame.locator('#submitButton').click();
    await frame.locator('#dialogError', {hasText: 'Please type at least one URL.'}).waitFor();
    await frame.locator('[data-dialog="cancel"]').click();
    await page.waitForSelector('#downloadPage', {state: 'detached'});
    check(await page.locator('#transferList .dynamicTableRow').count() === Number(env.FWH_TORRENT_COUNT), 'nothing was added');

    // an outside name is text in the dialogs too
    await contextMenu(SNIPPET, 'rename');
    frame = await dialogFrame('renamePage');
    check(await frame.locator('#rename').inputValue() === SNIPPET, 'the name is offered as it is');
    check(await frame.locator('img').count() === 0, 'no element from the name');
    await frame.locator('[data-dialog="cancel"]').click();
    await page.waitForSelector('#renamePage', {state: 'detached'});

    // category group: edit, add, remove unused, remove
    const elsewhere = (await info('with-category')).save_path + '/c1-elsewhere';
    await groupMenu('categoryFilterList', 'c1 (1)', 'editCategory');
    frame = await dialogFrame('newcategoryPage');
    check(await frame.locator('#categoryName').inputValue() === 'c1', 'the edited category');
    check(await frame.locator('#categoryName').isDisabled(), 'the name of an edited category stays');
    await frame.locator('#savePath').fill(elsewhere);
    await submitAndClose(frame, 'newcategoryPage');
    check(await page.evaluate(async () => (await (await fetch('api/v2/torrents/categories')).json()).c1.savePath) === elsewhere
        , 'the category\'s new save path');
    await groupMenu('categoryFilterList', 'All (4)', 'createCategory');
    frame = await dialogFrame('newcategoryPage');
    await frame.locator('#categoryName').fill('spare');
    await submitAndClose(frame, 'newcategoryPage');
    await filterEntry('categoryFilterList', 'spare (0)').waitFor();
    await groupMenu('categoryFilterList', 'c1 (1)', 'deleteUnusedCategories');
    await filterEntry('categoryFilterList', 'spare (0)').waitFor({state: 'detached'});
    check(await filterEntry('categoryFilterList', 'c1 (1)').count() === 1, 'a used category stays');
    await groupMenu('categoryFilterList', 'c1 (1)', 'deleteCategory');
    await filterEntry('categoryFilterList', 'c1 (1)').waitFor({state: 'detached'});
    await waitForField('with-category', 'category', '');

    // tag group: add, set through the submenu, resume and pause its torrents, remove
    await groupMenu('tagFilterList', 'All (4)', 'createTag');
    frame = await dialogFrame('newtagPage');
    await frame.locator('#tagName').fill('later');
    await submitAndClose(frame, 'newtagPage');
    await filterEntry('tagFilterList', 'later (0)').waitFor();
    await row('plain b').click();
    await row('plain b').click({button: 'right'});
    await page.hover('.contextMenu li[data-menu-id="tags"]');
    await page.click('.contextMenu .submenu li >> text=later');
    await filterEntry('tagFilterList', 'later (1)').waitFor();
    await groupMenu('tagFilterList', 'later (1)', 'resumeTorrents');
    await page.waitForFunction(() => document.querySelector('#paused_filter .count').textContent === '(3)');
    await groupMenu('tagFilterList', 'later (1)', 'pauseTorrents');
    await page.waitForFunction(() => document.querySelector('#paused_filter .count').textContent === '(4)');
    await groupMenu('tagFilterList', 'later (1)', 'deleteUnusedTags');
    await groupMenu('tagFilterList', 'later (1)', 'deleteTag');
    await filterEntry('tagFilterList', 'later (1)').waitFor({state: 'detached'});
    await waitForField('plain b', 'tags', '');

    // tracker group: the trackerless torrents
    await groupMenu('trackerFilterList', 'Trackerless (4)', 'resumeTorrents');
    await page.waitForFunction(() => document.querySelector('#paused_filter .count').textContent === '(0)');
    await groupMenu('trackerFilterList', 'Trackerless (4)', 'pauseTorrents');
    await page.waitForFunction(() => document.querySelector('#paused_filter .count').textContent === '(4)');

    // the global download limit from the status bar
    await page.click('#dlSpeed');
    frame = await dialogFrame('downloadlimitPage');
    await frame.locator('#limitValue').fill('64');
    await submitAndClose(frame, 'downloadlimitPage');
    check(await page.evaluate(async () => (await fetch('api/v2/transfer/downloadLimit')).text()) === String(64 * 1024)
        , 'the global download limit');
});
