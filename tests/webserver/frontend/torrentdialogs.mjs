// The torrent dialogs and context menus as a user drives them, against the
// daemon and a seeder on 127.0.0.1 (see tst_frontend's torrentDialogs). The
// parent answers "OFFER" (the seeder connects to the daemon) and the
// "VERIFY_..." requests (the files on disk).
import {check, startBrowser, transferListHelpers} from './browsersession.mjs';

const env = process.env;
const {page, ask, run} = await startBrowser();

const {row, cell, dialogFrame, submitAndClose, contextMenu, hashOf} = transferListHelpers(page);

// Waits for the condition while the seeder keeps offering itself.
const offerUntil = async (what, condition, timeoutMs = 90000) => {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
        if (await condition())
            return;
        await ask('OFFER');
        await page.waitForTimeout(500);
    }
    throw new Error('timed out: ' + what);
};

// Asks the parent until it answers "OK".
const verify = async (request, timeoutMs = 30000) => {
    const end = Date.now() + timeoutMs;
    let answer = '';
    while (Date.now() < end) {
        answer = await ask(request);
        if (answer === 'OK')
            return;
        await page.waitForTimeout(300);
    }
    throw new Error(request + ': ' + answer);
};

const status = (name) => cell(name, 'status').textContent();

await run(async () => {
    await page.goto(env.FWH_BASE_URL + '/');
    await page.waitForSelector('#transferList .dynamicTableHeader');

    // 1. upload the .torrent with a new category and a save path
    await page.click('#menubar .menuTitle >> nth=0');
    await page.click('#uploadLink');
    let frame = await dialogFrame('uploadPage');
    await frame.locator('body[data-ready="true"]').waitFor();
    check(await frame.locator('#savepath').inputValue() !== '', 'the default save path is filled in');
    await frame.locator('#fileselect').setInputFiles(env.FWH_TORRENT_FILE);
    await frame.locator('#autoTMM').selectOption('false');
    await frame.locator('#savepath').fill(env.FWH_SAVE_PATH);
    await frame.locator('#category').fill('films');
    await submitAndClose(frame, 'uploadPage');
    await row('alpha').waitFor();
    await page.locator('#categoryFilterList li', {hasText: 'films (1)'}).waitFor();
    check(await cell('alpha', 'category').textContent() === 'films', 'the category chosen in the dialog');

    // 2. a magnet link through the links dialog (toolbar)
    await page.click('#downloadButton');
    frame = await dialogFrame('downloadPage');
    await frame.locator('body[data-ready="true"]').waitFor();
    await frame.locator('#urls').fill(env.FWH_MAGNET);
    await frame.locator('#savepath').fill(env.FWH_LINK_PATH);
    await submitAndClose(frame, 'downloadPage');
    await row('beta').waitFor();

    // both finish from the seeder
    await offerUntil('alpha and beta seeding', async () => {
        const done = async (name) => ((await cell(name, 'progress').textContent()) === '100.0%')
            && ((await status(name)) === 'Seeding');
        return (await done('alpha')) && (await done('beta'));
    });
    await verify('VERIFY_DOWNLOADED');

    // 3. the magnet handler's fragment opens the links dialog with the link
    await page.goto(env.FWH_BASE_URL + '/#download=' + encodeURIComponent(env.FWH_FRAGMENT_MAGNET));
    frame = await dialogFrame('downloadPage');
    await frame.locator('body[data-ready="true"]').waitFor();
    check(await frame.locator('#urls').inputValue() === env.FWH_FRAGMENT_MAGNET, 'the link from the fragment');
    check(!(await page.evaluate(() => location.hash)).includes('download'), 'the fragment is consumed');
    await frame.locator('#startTorrent').uncheck();
    await submitAndClose(frame, 'downloadPage');
    await row('gamma').waitFor();

    // 4. pause and resume from the context menu
    await contextMenu('alpha', 'pause');
    await row('alpha').locator('[data-column="status"]', {hasText: /^Completed$/}).waitFor();
    await contextMenu('alpha', 'resume');
    await row('alpha').locator('[data-column="status"]', {hasText: /^Seeding$/}).waitFor();

    // 5. a torrent's download limit, then the global upload limit from the status bar
    await contextMenu('beta', 'downloadLimit');
    frame = await dialogFrame('downloadlimitPage');
    await frame.locator('#limitValue').fill('100');
    await submitAndClose(frame, 'downloadlimitPage');
    const betaHash = await hashOf('beta');
    await page.waitForFunction(async (hash) => {
        const limits = await (await fetch('api/v2/torrents/downloadLimit?hashes=' + hash)).json();
        return limits[hash] === 102400;
    }, betaHash);
    await page.click('#upSpeed');
    frame = await dialogFrame('uploadlimitPage');
    await frame.locator('#limitValue').fill('250');
    await submitAndClose(frame, 'uploadlimitPage');
    check(await page.evaluate(async () => (await fetch('api/v2/transfer/uploadLimit')).text()) === String(250 * 1024)
        , 'the global upload limit');

    // 6. rename, and a tag through the tags submenu
    await contextMenu('gamma', 'rename');
    frame = await dialogFrame('renamePage');
    check(await frame.locator('#rename').inputValue() === 'gamma', 'the current name is offered');
    await frame.locator('#rename').fill('gamma renamed');
    await submitAndClose(frame, 'renamePage');
    await row('gamma renamed').waitFor();
    await contextMenu('gamma renamed', 'addTags', 'tags');
    frame = await dialogFrame('newtagPage');
    await frame.locator('#tagName').fill('later');
    await submitAndClose(frame, 'newtagPage');
    await page.locator('#tagFilterList li', {hasText: 'later (1)'}).waitFor();

    // 7. set location moves the files
    await contextMenu('alpha', 'setLocation');
    frame = await dialogFrame('setlocationPage');
    check(await frame.locator('#setlocation').inputValue() === env.FWH_SAVE_PATH, 'the current location is offered');
    await frame.locator('#setlocation').fill(env.FWH_MOVE_PATH);
    await submitAndClose(frame, 'setlocationPage');
    await verify('VERIFY_MOVED');

    // 8. a new category from the context menu: in the sidebar with its
    // count, and its filter narrows the list
    await contextMenu('beta', 'newCategory', 'category');
    frame = await dialogFrame('newcategoryPage');
    await frame.locator('#categoryName').fill('music');
    await submitAndClose(frame, 'newcategoryPage');
    const music = page.locator('#categoryFilterList li', {hasText: 'music (1)'});
    await music.waitFor();
    check(await cell('beta', 'category').textContent() === 'music', 'the new category is set on the torrent');
    await music.click();
    await page.waitForFunction(() => document.querySelectorAll('#transferList .dynamicTableRow').length === 1);
    check(await row('beta').count() === 1, 'the category filter keeps its torrent');
    await page.locator('#categoryFilterList li').first().click();
    await page.waitForFunction(() => document.querySelectorAll('#transferList .dynamicTableRow').length === 3);

    // 9. remove with "also delete files": row and files go
    await contextMenu('alpha', 'delete');
    frame = await dialogFrame('confirmdeletionPage');
    await frame.locator('#deleteFiles').check();
    await submitAndClose(frame, 'confirmdeletionPage');
    await row('alpha').waitFor({state: 'detached'});
    await verify('VERIFY_DELETED');

    // 10. the category group's menu removes its torrents, files kept
    await music.click({button: 'right'});
    await page.click('.contextMenu > li[data-menu-id="deleteTorrents"]');
    frame = await dialogFrame('confirmdeletionPage');
    check(!(await frame.locator('#deleteFiles').isChecked()), 'files are kept unless asked');
    await submitAndClose(frame, 'confirmdeletionPage');
    await row('beta').waitFor({state: 'detached'});
    check(await page.locator('#transferList .dynamicTableRow').count() === 1, 'one torrent is left');
    await page.locator('#categoryFilterList li', {hasText: 'music (0)'}).waitFor();
});
